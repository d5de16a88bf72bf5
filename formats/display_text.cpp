#include "formats/display_text.h"

#include <cstdint>

#include "formats/utf8.h"

namespace qelt_mesh {

namespace {

constexpr size_t kMaxQuotedBytes = 200;

// Length of the UTF-8 sequence at text[at] when it encodes a code point
// from U+00A0 on, or 0 (a C1 control, or not UTF-8).
size_t printable_sequence(const std::string& text, size_t at) {
    uint32_t code = 0;
    size_t length = utf8_sequence(text, at, code);
    return code >= 0xa0 ? length : 0;
}

void append_hex(std::string& out, unsigned char c) {
    static const char kHex[] = "0123456789abcdef";
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 15];
}

}  // namespace

std::string escape_controls(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else if (size_t length = c >= 0x80 ? printable_sequence(text, i) : 0) {
            out.append(text, i, length);
            i += length;
            continue;
        } else {
            append_hex(out, c);
        }
        ++i;
    }
    return out;
}

std::string quote_name(const std::string& name) {
    // Backslashes doubled first, so that an escape shown is never the name's
    // own text.
    std::string doubled;
    for (size_t i = 0; i < name.size() && i < kMaxQuotedBytes; ++i)
        doubled += name[i] == '\\' ? std::string("\\\\") : std::string(1, name[i]);
    return escape_controls(doubled) + (name.size() > kMaxQuotedBytes ? "..." : "");
}

}  // namespace qelt_mesh

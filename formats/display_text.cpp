#include "formats/display_text.h"

#include <cstdint>

namespace qelt_mesh {

namespace {

constexpr size_t kMaxQuotedBytes = 200;

// Length of the UTF-8 sequence at text[at] that encodes a code point from
// U+00A0 on, or 0 (a C1 control, a malformed or overlong sequence).
size_t printable_sequence(const std::string& text, size_t at) {
    unsigned char c = static_cast<unsigned char>(text[at]);
    size_t length = (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
    if (length == 0 || text.size() - at < length)
        return 0;
    uint32_t code = length == 2 ? c & 0x1fu : length == 3 ? c & 0x0fu : c & 0x07u;
    for (size_t i = 1; i < length; ++i) {
        unsigned char next = static_cast<unsigned char>(text[at + i]);
        if ((next >> 6) != 0x2)
            return 0;
        code = (code << 6) | (next & 0x3fu);
    }
    static const uint32_t kSmallest[5] = {0, 0, 0xa0, 0x800, 0x10000};
    if (code < kSmallest[length] || code > 0x10ffff || (code >= 0xd800 && code < 0xe000))
        return 0;
    return length;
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

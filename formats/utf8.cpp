/*
 * Decodes UTF-8 with one strict reader, which the repairing copy calls at each position.
 */
#include "formats/utf8.h"

namespace qelt_mesh {

// at must be below text.size(), as the first byte is read unchecked. code may be changed even when
// the result is 0.
size_t utf8_sequence(const std::string& text, size_t at, uint32_t& code) {
    unsigned char c = static_cast<unsigned char>(text[at]);
    size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
    if (length == 0 || text.size() - at < length)
        return 0;
    code = length == 1 ? c : length == 2 ? c & 0x1fu : length == 3 ? c & 0x0fu : c & 0x07u;
    for (size_t i = 1; i < length; ++i) {
        unsigned char next = static_cast<unsigned char>(text[at + i]);
        if ((next >> 6) != 0x2)
            return 0;
        code = (code << 6) | (next & 0x3fu);
    }
    // Indexed by length, this refuses overlong forms: C0 80 decodes to 0, below 0x80.
    static const uint32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[length] || code > 0x10ffff || (code >= 0xd800 && code < 0xe000))
        return 0;
    return length;
}

std::string valid_utf8(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        uint32_t code = 0;
        size_t length = utf8_sequence(text, i, code);
        if (length == 0) {
            out += "\xef\xbf\xbd";
            // Steps one byte only, so a valid character right after a broken lead byte is kept.
            ++i;
        } else {
            out.append(text, i, length);
            i += length;
        }
    }
    return out;
}

}  // namespace qelt_mesh

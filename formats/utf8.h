// UTF-8 read strictly: one code point at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qelt_mesh {

// Length of the UTF-8 sequence at text[at] and its code point, or 0 when it
// is not one (a stray continuation byte, a truncated or overlong sequence,
// a surrogate, past U+10FFFF).
size_t utf8_sequence(const std::string& text, size_t at, uint32_t& code);

// text with each byte that is not part of a UTF-8 sequence replaced by
// U+FFFD, so that a name from a file of another encoding can be written
// where UTF-8 is required (glTF's JSON).
std::string valid_utf8(const std::string& text);

}  // namespace qelt_mesh

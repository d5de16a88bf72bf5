// JSON strings: reading one strictly, for the small JSON scanner that looks
// for glTF URIs before (or instead of) a full parser; and writing one that
// is always valid, whatever bytes a name holds.
#pragma once

#include <cstddef>
#include <string>

namespace qelt_json {

// Reads the string whose opening quote is at text[at - 1] into out as
// UTF-8; at ends past its closing quote. Returns false when the string is
// malformed: no closing quote, a raw control character (below 0x20), an
// unknown escape, a \u without four hex digits, or a surrogate escape that
// is not a high one followed by a low one. at and out are then unspecified.
bool read_string(const char* text, size_t size, size_t& at, std::string& out);

// Appends text as a JSON string literal, quotes included. Bytes that are
// not UTF-8 become U+FFFD, so the document stays valid UTF-8 whatever a
// file name holds; control characters, DEL, < > & and the line separators
// U+2028/2029 are \u escapes, so the literal can also stand inside an HTML
// script element and reaches a terminal without control bytes.
void append_json_string(std::string& out, const std::string& text);
std::string json_string(const std::string& text);

}  // namespace qelt_json

// Reading one JSON string strictly, for the small JSON scanners that look
// for glTF URIs before (or instead of) a full parser: the front end's input
// checks and the report's file collection read strings alike.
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

}  // namespace qelt_json

// Text that goes into the report page, made safe for where it goes.
#pragma once

#include <string>

namespace qelt_report {

// For HTML text and attribute values: & < > " ' as character references.
std::string html_escaped(const std::string& text);

// A JSON string literal, quotes included, that can stand inside a script
// element: < > & and the line separators U+2028/2029 as \u escapes, bytes
// that are not UTF-8 as U+FFFD.
std::string json_string(const std::string& text);

// gzip-compressed, then base64: how files travel inside the page. Returns
// false when compression failed.
bool gzip_base64(const std::string& bytes, std::string& out);

}  // namespace qelt_report

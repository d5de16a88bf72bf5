// Text that goes into the report page, made safe for where it goes.
#pragma once

#include <string>

#include "formats/json_string.h"

namespace qelt_report {

using qelt_json::json_string;

// For HTML text and attribute values: & < > " ' as character references.
std::string html_escaped(const std::string& text);

// gzip-compressed, then base64: how files travel inside the page. Returns
// false when compression failed.
bool gzip_base64(const std::string& bytes, std::string& out);

}  // namespace qelt_report

// The contact sheet's renderer: sheet.js under node, which drives
// headless Chromium. The one place the report starts a process.
#pragma once

#include <string>

namespace qelt_report {

// Renders the sheet of the report page at html_path into png_path (an
// existing file, overwritten). Returns an empty string, or the fault in the
// renderer's words.
std::string render_sheet(const std::string& html_path, const std::string& png_path);

}  // namespace qelt_report

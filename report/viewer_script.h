// The viewer's script, three.js included, as report/bundle.js built it, and
// its hash for the page's Content-Security-Policy.
#pragma once

#include <string>

namespace qelt_report {

std::string viewer_script();
std::string viewer_script_hash();  // "sha256-..."

}  // namespace qelt_report

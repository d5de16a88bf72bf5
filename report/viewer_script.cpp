#include "report/viewer_script.h"

#include "files/embedded_file.h"

// The built script is assembled into this object as it is, byte for byte:
// the page's script hash must match it exactly. QELT_VIEWER_SCRIPT is its
// path, set by report/CMakeLists.txt.
QELT_EMBED(qelt_viewer_script, QELT_VIEWER_SCRIPT);
QELT_EMBED(qelt_viewer_script_hash, QELT_VIEWER_SCRIPT ".sha256");

QELT_EMBEDDED(qelt_viewer_script);
QELT_EMBEDDED(qelt_viewer_script_hash);

namespace qelt_report {

std::string viewer_script() {
    return std::string(qelt_viewer_script, qelt_viewer_script_end);
}

std::string viewer_script_hash() {
    return std::string(qelt_viewer_script_hash, qelt_viewer_script_hash_end);
}

}  // namespace qelt_report

// qelt-character-lod-update: reads the request qelt-character-lod reads, with
// the same checks and messages (after its own name), and answers with the
// same simplified triangles plus the values of the vertices they use, which
// the simplifier moved to stand for the vertices collapsed into them
// (protocol/update_format.h). Arguments and the environment are ignored.
#include "protocol/diagnostics.h"
#include "tool/driver.h"
#include "tool/report_failure.h"
#include "tool/tool_process.h"

int main() {
    qelt::set_report_prefix(qelt::kUpdateDiagnosticPrefix);
    return qelt::run_tool_process(qelt::run_update_driver);
}

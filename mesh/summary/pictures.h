// --report and --sheet: pictures of one input's chain (report/).
#pragma once

#include <string>

#include "files/output_files.h"
#include "mesh/stage_types.h"

namespace qelt_mesh {

// Writes the report and the sheet options ask for, of the chain that plan
// and report describe, each committed in its own files (report_file,
// sheet_file), which keep what was there until the caller finishes them,
// or put it back when it discards them. Returns an empty string, or the
// fault (the caller discards both).
std::string write_pictures(const Options& options, const InputPlan& plan, const InputReport& report,
                           OutputFiles& report_file, OutputFiles& sheet_file);

}  // namespace qelt_mesh

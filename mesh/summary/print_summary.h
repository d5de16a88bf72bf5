// The summary of a run, as a table on stdout or as JSON on stdout or in a
// file.
#pragma once

#include <string>
#include <vector>

#include "files/output_files.h"
#include "mesh/stage_types.h"

namespace qelt_mesh {

// Writes every input's report as options ask: on stdout, or committed in
// json_file, which the caller finishes or discards with the run's other
// outputs. Returns an empty string, or the fault.
std::string write_summary(const Options& options, const std::vector<InputReport>& reports, OutputFiles& json_file);

// Writes text where options send the summary: the --json file, committed
// in json_file as above, else stdout. Returns an empty string, or the fault.
std::string emit_summary(const Options& options, const std::string& text, OutputFiles& json_file);

}  // namespace qelt_mesh

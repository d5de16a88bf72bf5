// The summary of a run, as a table on stdout or as JSON on stdout or in a
// file.
#pragma once

#include <string>
#include <vector>

#include "mesh/stage_types.h"

namespace qelt_mesh {

// Writes every input's report as options ask. Returns an empty string, or
// the fault.
std::string write_summary(const Options& options, const std::vector<InputReport>& reports);

// Writes text where options send the summary: the --json file, else stdout.
// Returns an empty string, or the fault.
std::string emit_summary(const Options& options, const std::string& text);

}  // namespace qelt_mesh

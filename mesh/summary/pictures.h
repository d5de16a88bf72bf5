// --report and --sheet: pictures of one input's chain (report/).
#pragma once

#include <string>

#include "mesh/stage_types.h"

namespace qelt_mesh {

// Writes the report and the sheet options ask for, of the chain that plan
// and report describe. A sheet that fails takes the report written before
// it away too. Returns an empty string, or the fault.
std::string write_pictures(const Options& options, const InputPlan& plan, const InputReport& report);

}  // namespace qelt_mesh

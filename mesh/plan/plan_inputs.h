// The plan stage: every input of the run, where its levels go, whether it
// is up to date, and the check that nothing is replaced unasked.
#pragma once

#include <string>
#include <vector>

#include "mesh/stage_types.h"

namespace qelt_mesh {

class OutputClaims;

// Lists the inputs options name and plans each, noting every output in
// claims. Returns an empty string, or the fault that stops the run before
// anything is written: an --allow-outside that is not a folder, an input
// list that cannot be made, an output that exists and would be replaced
// without --force, an output that is no regular file or is an input, or two
// inputs that share an output.
std::string plan_inputs(const Options& options, std::vector<InputPlan>& plans, OutputClaims& claims);

// The levels each input's plan makes room for: those options give, or the
// most --pixel-error may choose.
size_t planned_levels(const Options& options);

// The plan of an input whose levels the run chose (--pixel-error), once it
// knows how many: with a file per level, the outputs past them are not
// written (an earlier run's there go), and each file's stamp counts them
// (chain_stamp). Otherwise the plan as it is.
InputPlan fit_plan(const Options& options, const InputPlan& plan, size_t levels);

}  // namespace qelt_mesh

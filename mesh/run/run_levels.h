// The run stage: every level of every request of one input through the
// tool, and the pieces a level lost given back.
#pragma once

#include <vector>

#include "mesh/stage_types.h"

namespace qelt_mesh {

// Whether the tool refused a request's empty result: the request
// simplified to nothing, which is an answer, not a failure.
bool is_collapse(const RequestRun& run);

// Runs every level of every request. A request that simplifies to nothing
// (the tool refuses the empty result) is no failure: it is marked, and
// the requests the failure kept from starting are run again. out.failure
// holds the first real failure in level order, and out.status its status.
void run_levels(const RunContext& context, const std::vector<MeshRequest>& requests, double extent, LevelRuns& out);

// Gives back the noticeable pieces the levels lost (see small_parts.h):
// each run the pass redid takes its result.
void keep_pieces(const RunContext& context, const std::vector<MeshRequest>& requests, LevelRuns& runs);

}  // namespace qelt_mesh

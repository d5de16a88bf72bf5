// The run stage: every level of every request of one input through the
// tool, and the pieces a level lost given back.
#pragma once

#include <string>
#include <vector>

#include "mesh/stage_types.h"

namespace qelt_mesh {

// Whether the tool refused a request's empty result: the request
// simplified to nothing, which is an answer, not a failure.
bool is_collapse(const RequestRun& run);

// Runs each of levels for every request. A request that simplifies to nothing
// (the tool refuses the empty result) is no failure: it is marked, and
// the requests the failure kept from starting are run again. out.failure
// holds the first real failure in level order, and out.status its status.
void run_levels(const RunContext& context, const std::vector<MeshRequest>& requests,
                const std::vector<LevelTarget>& levels, double extent, LevelRuns& out);

// Moves the runs of level (of requests requests each) from from to the end
// of to: a level made among others becomes a level of another chain.
void take_level(LevelRuns& from, size_t level, size_t requests, LevelRuns& to);

// Runs qelt-character-lod-update on every level run that simplified (a
// run that kept every triangle keeps its vertices), with the same target,
// in one call: each run whose triangles it gives again takes the moved
// values of their vertices (run.moved). A run the small-part pass redid
// keeps the source's vertices. A failure is recorded as run_levels records
// one. (Levels that cross seams are made by run_level_chain instead.)
void move_vertices(const RunContext& context, const std::vector<MeshRequest>& requests,
                   const std::vector<LevelTarget>& levels, LevelRuns& runs);

// How messages name run j (runs[l * requests + r]) of levels: its level,
// and its request when there are several.
std::string level_name(const std::vector<LevelTarget>& levels, const std::vector<MeshRequest>& requests, size_t j);

// Records run j's failure as the input's failure (out.failure, out.status).
void record_failure(const std::vector<LevelTarget>& levels, const std::vector<MeshRequest>& requests, size_t j,
                    const RequestRun& r, LevelRuns& out);

// Gives back the noticeable pieces the levels lost (see small_parts.h):
// each run the pass redid takes its result.
void keep_pieces(const RunContext& context, const std::vector<MeshRequest>& requests, LevelRuns& runs);

}  // namespace qelt_mesh

// Each level's target per request: a share of the level's triangles, set
// by one error threshold over the input's requests where it can be.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "mesh/stage_types.h"

namespace qelt_mesh {

// A request's share of a level, as an index count: at least one triangle,
// at most all. A count is shared between
// requests by their size.
uint32_t target_index_count(const LevelTarget& level, const MeshRequest& request, size_t total_triangles);

// Each of levels' index count per request (targets[l * requests + r]): shared
// by one error threshold over the input's requests (balance_targets.h),
// each counted as often as the file draws it; by the requests' sizes with
// one request, --no-balance, or probes that do not bracket the target.
std::vector<uint32_t> level_targets(const RunContext& context, const std::vector<MeshRequest>& requests,
                                    const std::vector<LevelTarget>& levels, double extent);

}  // namespace qelt_mesh

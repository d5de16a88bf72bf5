// The levels stage: each level's triangles per part from the tool's runs,
// what the summary reports of it, and its deviation from the source.
#pragma once

#include <vector>

#include "mesh/stage_types.h"

namespace qelt_mesh {

// Each level's triangles per part, and its report (targets: the levels the
// runs were made for); its deviation is measured afterwards
// (measure_levels). A collapsed request keeps the previous level's
// geometry (the source's for level 1).
// moves gets, per level, the values of the vertices its runs moved (see
// move_values), or nothing when no run moved any.
void gather_levels(const std::vector<LevelTarget>& targets, const MeshFile& input,
                   const std::vector<MeshRequest>& requests, const LevelRuns& runs, std::vector<PartIndices>& levels,
                   std::vector<PartMoves>& moves, InputReport& report);

// Each level's geometric deviation from the source: per request, the
// farthest of its source vertices from the level's triangles of its parts
// (requests split from one another share parts and are measured as one);
// the largest over requests, in the file's units and relative to the
// asset. It replaces the simplifier's error in those two columns, which
// counts attributes in and is measured per request. A level that moved
// vertices is measured where it put them. A level past warn_error (below
// 1) is flagged. Up to workers levels and requests are measured at once.
void measure_levels(const MeshModel& model, const std::vector<MeshRequest>& requests,
                    const std::vector<PartIndices>& levels, const std::vector<PartMoves>& moves, double extent,
                    double warn_error, size_t workers, InputReport& report);

}  // namespace qelt_mesh

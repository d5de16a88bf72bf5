// How far a level strays from the surface it was made from, in the model's
// units.
#pragma once

#include <cstddef>
#include <vector>

#include "mesh/mesh_model.h"

namespace qelt_mesh {

struct LevelDeviation {
    // From each source vertex (each vertex a source triangle uses, of the
    // parts measured) to the nearest triangle of the level: the largest
    // and the mean distance (0 when not asked for). Infinite when the level
    // has no triangle.
    double max = 0.0;
    double mean = 0.0;
    size_t vertices = 0;  // source vertices measured
};

// Measures level against model's own triangles, over the parts listed (all
// parts when parts is empty); the level's triangles of every part count, as
// a piece of one part may stand in for another's. Positions are taken as
// they are in the file (glTF node transforms are not applied).
// With moves, the level's triangles lie where it moved their vertices.
// Without with_mean only the largest is measured, which takes less time:
// many vertices lie nearer a triangle close to them than the largest
// distance. Up to workers threads share the vertices.
LevelDeviation level_deviation(const MeshModel& model, const PartIndices& level, const std::vector<size_t>& parts,
                               const PartMoves* moves = nullptr, bool with_mean = true, size_t workers = 1);

}  // namespace qelt_mesh

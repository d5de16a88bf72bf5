// Merging a part's vertices that a level could not tell apart, so that the
// simplifier sees which triangles really share corners.
#pragma once

#include <cstdint>
#include <vector>

#include "mesh/mesh_model.h"

namespace qelt_mesh {

// For each vertex of part, the lowest-numbered vertex equal to it bit for
// bit in everything a level keeps: position, normal, texture coordinates,
// colour, skin influences and vertex key. Writing the returned vertex in
// place of the original changes no value of any level.
std::vector<uint32_t> weld_vertices(const MeshPart& part);

}  // namespace qelt_mesh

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
//
// Without shading, normals and the key's shading bytes are left out of the
// comparison: the corners of a hard edge (flat-shaded faces, creases) weld
// into one, so the simplifier does not take the edge for a seam it must
// keep. A level then picks, per triangle corner, the vertex of the weld
// whose normal suits the triangle (see pick_shading_vertex in levels/level_triangles.h).
//
// Vertices whose triangles face away from each other (more than 120
// degrees between their summed face normals) are never welded: they are
// the two sides of a double-sided card, which must stay two surfaces.
std::vector<uint32_t> weld_vertices(const MeshPart& part, bool shading = true);

}  // namespace qelt_mesh

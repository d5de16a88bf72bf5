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

// Per vertex of positions (3 floats each), the sum of the area-weighted
// normals of the triangles that use it: which way the surface around it
// faces.
std::vector<float> facing_sums(const std::vector<float>& positions, const std::vector<uint32_t>& indices);

// Whether the surfaces around vertices a and b (facing_sums) face away
// from each other by more than 120 degrees.
bool faces_apart(const std::vector<float>& sums, uint32_t a, uint32_t b);

}  // namespace qelt_mesh

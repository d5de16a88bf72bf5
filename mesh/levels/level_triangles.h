// A level's triangles mapped back from a request's vertices onto the parts
// they came from, in the numbering of the source's own vertices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "mesh/stage_types.h"

namespace qelt_mesh {

// Of the count vertices in candidates (normals: 3 floats each), the one
// whose normal points most along face_normal; the first when they tie.
size_t pick_shading_vertex(const float* normals, size_t count, const float face_normal[3]);

// Adds the triangles the tool returned for request to the parts they came
// from, each corner of a welded hard edge as the vertex whose normal suits
// the triangle. A request vertex stands for vertices of one part only (welding
// stays within a part), so a triangle goes to the part of its first
// corner; one whose corners are not all of that part is left out rather
// than pointing into another part's vertices (the tool only moves a vertex
// along the edges of its own triangles, and coincident vertices of two
// parts along their shared seam, so it does not make such triangles).
void add_level_triangles(const MeshRequest& request, const std::vector<uint32_t>& indices, PartIndices& level);

// Gives the part vertices that request's vertices stand for (each corner
// of a welded hard edge too) the values the update tool moved them to:
// position, texture coordinates of the sets the request carried, and the
// normal, renormalised, when it was weighed. Other values (colours, skin,
// morph targets, the other normals) stay the source vertex's own: joints
// and their weights are never blended.
void move_values(const MeshModel& model, const MeshRequest& request, const qelt::MovedVertices& moved,
                 PartMoves& moves);

}  // namespace qelt_mesh

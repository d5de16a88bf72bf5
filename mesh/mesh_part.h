// One simplification request's worth of a mesh file, and what the front end
// needs to report on it. A file yields one part (OBJ) or one per mesh (glTF).
#pragma once

#include <cstddef>
#include <string>

#include "protocol/lod_format.h"

namespace qelt_mesh {

struct MeshPart {
    // How messages name it: "the mesh", or "mesh 'Body'".
    std::string label;
    // Everything the tool needs except the target, which each level sets.
    qelt::LodRequest request;
    // Longest side of the positions' bounding box, in the file's units:
    // the scale of the tool's relative error.
    float extent = 0.0f;
};

// Sets part.request.vertex_count and index_count from its arrays and
// part.extent from its positions.
void finish_part(MeshPart& part);

// Checks the request limits before anything is sent; returns an empty
// string, or a message that names the limit ("the mesh has 1000001
// vertices, more than the limit of 1000000").
std::string part_limit_fault(const MeshPart& part);

}  // namespace qelt_mesh

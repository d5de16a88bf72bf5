// A level's primitive with vertex data of its own, for a file of one level
// and for the levels of the one file that move their vertices.
#pragma once

#include <cstdint>
#include <vector>

#include <tiny_gltf.h>

#include "mesh/mesh_file.h"
#include "mesh/mesh_model.h"

namespace qelt_mesh {

// The attribute that names, with source ids, each level vertex's vertex in
// the source primitive. glTF keeps names starting with an underscore for
// applications, and UNSIGNED_INT for indices: floats hold every vertex
// number below 2^24 exactly, far past the largest request.
constexpr const char* kSourceVertexAttribute = "_SOURCE_VERTEX";

// Rewrites primitive (a copy of a source primitive of layout.model, whose
// accessor numbers model shares) to triangles, given in the source
// primitive's vertex numbering: each attribute and morph target gets an
// accessor of only the vertices the triangles use, in model's buffer
// buffer, and the indices are renumbered to them. With moved, positions,
// normals and texture coordinates are as the level moved them (floats);
// the other attributes stay the source's, vertex by vertex. With source_ids,
// the primitive also gets kSourceVertexAttribute.
void rewrite_primitive(tinygltf::Model& model, int buffer, const GltfLayout& layout,
                       const std::vector<uint32_t>& triangles, const MovedPart* moved, tinygltf::Primitive& primitive,
                       bool source_ids = false);

}  // namespace qelt_mesh

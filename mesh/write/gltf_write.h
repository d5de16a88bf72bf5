// A level of a glTF file in a file of its own, with everything that is not
// a simplified primitive carried over.
#pragma once

#include <string>

#include <tiny_gltf.h>

#include "mesh/mesh_file.h"

namespace qelt_mesh {

// A level in the source's format: each part's primitive keeps only the
// vertices its level triangles use, and a part with none loses its
// primitive. base is layout.model or a copy with its image references
// changed; images are written as base refers to them. The level names this
// program as its generator, drops the extensions that no longer hold and
// carries stamp in asset.extras. With moves, a part the level moved gets its
// positions, normals and texture coordinates as moved (as floats); its other
// attributes and morph targets stay the source's, vertex by vertex. With
// source_ids, each rewritten primitive names its vertices' source vertices
// (gltf_level_primitive.h). Returns an empty string, or the fault.
std::string write_gltf(const MeshModel& model, const GltfLayout& layout, const tinygltf::Model& base,
                       const PartIndices& level, const std::string& stamp, std::string& bytes,
                       const PartMoves* moves = nullptr, bool source_ids = false);

// Marks a written model as this program's: asset.generator, asset.extras
// "qelt-lod-mesh" holding stamp, and no FB_ngon_encoding (simplified
// triangles no longer spell the source's polygons).
void mark_written_model(tinygltf::Model& model, const std::string& stamp);

// Replaces the buffers by one that holds exactly the buffer views still
// referred to, renumbering accessors and views to drop unreferenced ones.
void repack_buffers(tinygltf::Model& model);

}  // namespace qelt_mesh

// glTF 2.0 files (.gltf and .glb): reading one into a mesh model, and
// writing a level of it with everything that is not a simplified primitive
// carried over.
#pragma once

#include <map>
#include <string>

#include <tiny_gltf.h>

#include "mesh/file_access.h"
#include "mesh/gltf_accessor.h"
#include "mesh/mesh_model.h"

namespace qelt_mesh {

// What a glTF level needs beyond the model's values: the file as tinygltf
// read it, and the accessors of the simplified primitives, whose elements a
// level copies byte for byte.
struct GltfLayout {
    tinygltf::Model model;
    bool binary = false;
    // Every attribute and morph target accessor of the triangle
    // primitives, read and checked.
    std::map<int, DenseAccessor> dense;
    size_t dense_bytes = 0;  // held in dense, within a cap
};

// Reads a .gltf (binary false) or .glb file into a model with a part per
// triangle primitive that has triangles. Returns an empty string, or the
// fault. Files it refers to are read through policy.
std::string read_gltf(const std::string& path, bool binary, const FileAccessPolicy& policy, MeshModel& model,
                      GltfLayout& layout);

// A level in the source's format: each part's primitive keeps only the
// vertices its level triangles use, and a part with none loses its
// primitive. base is layout.model or a copy with its image references
// changed; images are written as base refers to them. The level names this
// program as its generator, drops the extensions that no longer hold and
// carries stamp in asset.extras. Returns an empty string, or the fault.
std::string write_gltf(const MeshModel& model, const GltfLayout& layout, const tinygltf::Model& base,
                       const PartIndices& level, const std::string& stamp, std::string& bytes);

// Marks a written model as this program's: asset.generator, asset.extras
// "qelt-lod-mesh" holding stamp, and no FB_ngon_encoding (simplified
// triangles no longer spell the source's polygons).
void mark_written_model(tinygltf::Model& model, const std::string& stamp);

// Checks every reference to an accessor, buffer view or buffer in model, so
// that rewriting them cannot go astray. Returns an empty string, or the fault.
std::string check_references(const tinygltf::Model& model);

// Replaces the buffers by one that holds exactly the buffer views still
// referred to, renumbering accessors and views to drop unreferenced ones.
void repack_buffers(tinygltf::Model& model);

}  // namespace qelt_mesh

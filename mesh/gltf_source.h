// A glTF 2.0 file as the front end keeps it: the model tinygltf read, and
// how each mesh's triangles became one request.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <tiny_gltf.h>

#include "mesh/gltf_accessor.h"
#include "mesh/mesh_part.h"
#include "mesh/options.h"

namespace qelt_mesh {

// A triangle primitive's share of its mesh's request: the vertices its
// triangles use, in their original order, as request vertices first,
// first + 1, ...
struct GltfSlot {
    size_t primitive = 0;
    uint32_t first = 0;
    std::vector<uint32_t> vertices;
};

// One mesh: all its triangle primitives in one request, so that the
// simplifier sees the whole surface and keeps the seams between materials.
struct GltfPart {
    size_t mesh = 0;
    std::vector<GltfSlot> slots;
    std::vector<uint32_t> slot_of_vertex;  // per request vertex
};

struct GltfSource {
    tinygltf::Model model;
    bool binary = false;
    std::string directory;
    std::vector<GltfPart> parts;  // in the order of the MeshParts
    // Every attribute and morph target accessor of the simplified
    // primitives, read and checked.
    std::map<int, DenseAccessor> dense;
};

// Reads a .gltf (binary false) or .glb file and builds a part per mesh that
// has triangles. Returns an empty string, or the fault.
std::string read_gltf(const std::string& path, bool binary, const AttributeWeights& weights, GltfSource& source,
                      std::vector<MeshPart>& parts);

// A level in the source's format: part_indices[p] are the triangles the tool
// returned for part p. Every other part of the file is carried over; the
// buffers hold only what the level refers to. Returns an empty string, or
// the fault.
std::string write_gltf(const GltfSource& source, const std::vector<const std::vector<uint32_t>*>& part_indices,
                       const std::string& output_dir, std::string& bytes);

// Checks every reference to an accessor, buffer view or buffer in model, so
// that rewriting them cannot go astray. Returns an empty string, or the fault.
std::string check_references(const tinygltf::Model& model);

// Replaces the buffers by one that holds exactly the buffer views still
// referred to, renumbering accessors and views to drop unreferenced ones.
void repack_buffers(tinygltf::Model& model);

}  // namespace qelt_mesh

// Every level of a glTF model in one file: skins, animations and the
// source's vertex data are stored once; a level's primitive either indexes
// the source's vertex accessors (adding only its index data) or carries the
// vertices it uses, moved, as accessors of its own.
//
// Layout of the result:
// - Source node N that shows a simplified mesh is renamed NAME_LOD0 and gets
//   the MSFT_lod extension {"ids": [lod1, ..., lodN]} and, in its extras,
//   "MSFT_screencoverage": the hints given (one per level, LOD0 first).
// - Levels 1..N are new nodes NAME_LOD1..N with the source node's transform,
//   skin, morph weights and extras, each showing one new mesh per level per
//   source mesh (shared by every node that shows that mesh). They are in no
//   scene and no node's children: MSFT_lod has a level stand in for the LOD0
//   node where that node is, and a viewer without MSFT_lod shows LOD0 alone
//   instead of every level on top of each other.
// - Animation channels that drive the LOD0 node's morph weights drive the
//   level nodes' too, with the same sampler.
// - One buffer: the source buffers as they are, one after the other, then
//   the vertex data of levels that have their own, then one buffer view
//   with every other level's indices (u16, or u32 past 65,535
//   vertices). An index list that comes again is stored once, and a level
//   mesh equal to the source's or an earlier level's is that mesh.
// - FB_ngon_encoding is dropped; asset.generator is "qelt-lod-mesh".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <tiny_gltf.h>

#include "mesh/mesh_file.h"
#include "mesh/mesh_model.h"

namespace qelt_mesh {

// What one level makes of one source primitive.
struct LodPrimitive {
    // Carry the source primitive as it is (points, lines, or anything not
    // simplified). Otherwise triangles decides.
    bool keep = false;
    // A triangle list in the primitive's own vertex numbering (the numbers
    // its attribute accessors use); empty leaves the primitive out of the
    // level.
    std::vector<uint32_t> triangles;
    // The level's own vertex data instead of indices into the source's:
    // only the vertices triangles use, as moved (when moved is given; see
    // gltf_level_primitive.h). Needs the source's layout.
    bool own_vertices = false;
    const MovedPart* moved = nullptr;
    // With own_vertices: name each vertex's source vertex
    // (kSourceVertexAttribute).
    bool source_ids = false;
};

// One level. meshes[m][p] is source mesh m's primitive p. A mesh with no
// entries (or past the end of meshes) is not simplified in this level: its
// level nodes show the source mesh. A mesh with entries has one per source
// primitive.
struct LodLevel {
    std::vector<std::vector<LodPrimitive>> meshes;
};

// Builds the one-file model from a loaded source. screen_coverage holds
// levels.size() + 1 hints (LOD0 first), each in (0, 1] and none above the
// one before: the screen share below which a level gives way to the next;
// the last, the coarsest level's cull point, may be 0 (never culled).
// layout, the source as read, is needed by levels with vertices of their
// own (source may be a copy of layout->model with other image references).
// Images must be held by uri, buffer view, or (encoded, as read) in
// image.image. Returns an empty string, or the fault.
std::string build_lod_model(const tinygltf::Model& source, const std::vector<LodLevel>& levels,
                            const std::vector<double>& screen_coverage, tinygltf::Model& model,
                            const GltfLayout* layout = nullptr);

// Encodes a built model as .glb (binary) or as .gltf with its buffer
// embedded. An image file named by a relative uri stays where it is, referred
// to from output_dir instead of source_dir. model is as it was on return
// (see encode_gltf). Returns an empty string, or the fault.
std::string encode_lod_file(tinygltf::Model& model, bool binary, const std::string& source_dir,
                            const std::string& output_dir, std::string& bytes);

}  // namespace qelt_mesh

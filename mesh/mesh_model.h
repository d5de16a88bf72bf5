// A mesh file as the front end works on it, whatever its format: parts with
// plain per-vertex arrays, which the readers fill, the request builder turns
// into requests and the writers read back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qelt_mesh {

// Each vertex's influences: slots (joint number, weight) per vertex, a
// weight of 0 marking an empty slot.
struct SkinInfluences {
    size_t slots = 0;
    std::vector<uint32_t> joints;  // slots per vertex
    std::vector<float> weights;    // slots per vertex
};

// A run of triangles over vertices of their own: the whole OBJ file, or one
// triangle primitive of a glTF mesh. Attribute arrays are per vertex, or
// empty when the part has none; a vertex that lacks an attribute other
// vertices of its part have holds zeros.
struct MeshPart {
    size_t mesh = 0;       // into MeshModel::mesh_labels
    size_t primitive = 0;  // within its mesh (glTF); 0 for OBJ
    std::vector<float> positions;               // 3 per vertex
    std::vector<float> normals;                 // 3 per vertex
    std::vector<std::vector<float>> texcoords;  // per set, 2 per vertex
    std::vector<float> colors;                  // 4 per vertex, RGBA
    SkinInfluences skin;                        // slots 0 when unskinned
    std::vector<uint32_t> indices;              // a triangle list into the part's vertices
    // What else a level keeps of each vertex, as bytes that tell otherwise
    // equal vertices apart: for glTF every attribute and morph target
    // element, for OBJ its group and which entries it has. vertex_key_size
    // bytes per vertex, or none.
    std::vector<unsigned char> vertex_keys;
    size_t vertex_key_size = 0;
    // The last bytes of each key that only shade the surface (glTF normals,
    // tangents and their morph target deltas): vertices that differ in
    // these alone are one corner of a hard edge.
    size_t vertex_key_shading_size = 0;
    // Per vertex, the region of the part it belongs to, for a part whose
    // triangles fall into regions that a level's triangles must not mix
    // (OBJ: object, material and smoothing group); empty when the part is
    // one region (a glTF primitive).
    std::vector<uint32_t> regions;

    size_t vertex_count() const { return positions.size() / 3; }
};

struct MeshModel {
    // How messages name each source mesh: "the mesh", "mesh 'Body'", "mesh 3".
    std::vector<std::string> mesh_labels;
    // In file order: by mesh, then by primitive.
    std::vector<MeshPart> parts;
    // Per mesh, the skins of the nodes that draw it (glTF), which deform
    // its vertices together; empty when none does (and for OBJ).
    std::vector<std::vector<size_t>> mesh_skins;
    // Per mesh, how many nodes draw it (glTF); empty when each is drawn
    // once (OBJ).
    std::vector<size_t> mesh_uses;
};

// One level's triangles per part, as indices into that part's vertices
// (so in the numbering of the source's own vertices, whatever the requests
// were).
using PartIndices = std::vector<std::vector<uint32_t>>;

}  // namespace qelt_mesh

namespace qelt_mesh {

// The values a level gives a part's vertices where it moved them (see
// VertexMode): whole per-vertex arrays as in MeshPart, or an empty array
// where the level keeps the source's values (normals that were not
// weighed, texture coordinate sets the request left out).
struct MovedPart {
    std::vector<float> positions;
    std::vector<float> normals;
    std::vector<std::vector<float>> texcoords;
};

// Per part; empty, or a part with no arrays, where the level moved nothing.
using PartMoves = std::vector<MovedPart>;

// Whether two levels moved a part's vertices to the same values.
inline bool same_moved_part(const MovedPart& a, const MovedPart& b) {
    return a.positions == b.positions && a.normals == b.normals && a.texcoords == b.texcoords;
}

// The position of a level's vertex: moved, or the source's.
inline const float* level_position(const MeshPart& part, const PartMoves* moves, size_t p, size_t v) {
    if (moves && p < moves->size() && !(*moves)[p].positions.empty())
        return &(*moves)[p].positions[3 * v];
    return &part.positions[3 * v];
}

// The distinct values of indices, ascending: the vertices a triangle list
// uses. Linear in the list and its largest value.
inline std::vector<uint32_t> used_vertices(const std::vector<uint32_t>& indices) {
    uint32_t largest = 0;
    for (uint32_t index : indices)
        largest = index > largest ? index : largest;
    std::vector<unsigned char> used(indices.empty() ? 0 : size_t(largest) + 1, 0);
    for (uint32_t index : indices)
        used[index] = 1;
    std::vector<uint32_t> out;
    for (size_t v = 0; v < used.size(); ++v)
        if (used[v])
            out.push_back(static_cast<uint32_t>(v));
    return out;
}

}  // namespace qelt_mesh

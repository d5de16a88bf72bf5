// Small meshes made by the tests, and readers that flatten a written level
// into comparable corners.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <tiny_gltf.h>

namespace qelt_mesh_test {

// Two triangles over a unit square, one texture coordinate and normal per
// corner.
std::string quad_obj();

// A cube of six quads (split into triangles by the reader), each face with
// its own texture coordinates and normal, so every corner position has three
// corner kinds. Positions are thirds and sevenths, which no short decimal
// holds exactly. With colors, every "v" carries an RGB color.
std::string cube_obj(bool colors);

// A UV sphere with a texture seam, normals, two materials (upper and lower
// half) and smoothing, rings x segments quads, in object "Ball" with
// material library "ball.mtl".
std::string sphere_obj(int rings, int segments);

// Smooth and hard shading side by side, in "v//vn" corners: an open band
// of radius 1 around the z axis (no inside, like a belt over a coat) whose
// top and bottom edges roll inward in small half-round lips, with smooth
// normals; and inside it a box of side 0.6 at the origin, 4 x 4 quads a
// side, each side with its own normal, so that its edges are hard.
std::string band_and_box_obj();

// One corner of an OBJ triangle, as tinyobjloader reads it.
struct ObjCorner {
    std::vector<float> values;  // position, color (if any), texcoord (if any), normal (if any)
    std::string material;
    bool operator<(const ObjCorner& o) const { return values != o.values ? values < o.values : material < o.material; }
    bool operator==(const ObjCorner& o) const { return values == o.values && material == o.material; }
};

struct ObjMesh {
    bool ok = false;
    std::vector<ObjCorner> corners;  // 3 per triangle, in file order
    size_t positions = 0, texcoords = 0, normals = 0;
    std::vector<std::string> mtllibs;  // from the text
    // Entries no face uses: a compacted level has none.
    size_t unused_positions = 0, unused_texcoords = 0, unused_normals = 0;
};

// Reads OBJ text with tinyobjloader, triangulating as a fan; no text is not
// ok (a written level always has some).
ObjMesh read_obj_text(const std::string& text);

// Edges drawn by one triangle only, told apart by their end positions;
// corners holds x, y, z per corner, three corners per triangle.
size_t open_edges(const std::vector<float>& corners);

// A skinned glTF model: a bending strip of (columns + 1) x (rows + 1)
// vertices in two primitives with different materials and layouts (one
// interleaved with 8-bit indices, one plain with 16-bit indices), NORMAL,
// TEXCOORD_0, TEXCOORD_1 (normalized 16-bit), COLOR_0 (normalized 8-bit
// RGB, padded), JOINTS_0 (8-bit), WEIGHTS_0, a morph target, a skin of two
// joints with an animation, a points primitive that is not simplified, and
// an external image image_uri.
tinygltf::Model skinned_strip(int columns, int rows, const std::string& image_uri);

// Writes model as .gltf (embedded buffers) or .glb bytes.
std::string gltf_bytes(const tinygltf::Model& model, bool binary);

// Loads a .gltf or .glb file; ok is false when tinygltf refuses it.
bool load_gltf(const std::string& path, tinygltf::Model& model);

// A corner's bytes, attribute by attribute (sorted by name, morph targets
// after), for the triangles of a primitive; one string per corner.
std::vector<std::string> gltf_corners(const tinygltf::Model& model, const tinygltf::Primitive& primitive);

// The number of the primitive's vertices that no index uses; SIZE_MAX when
// it has no indices or they cannot be read (a written level always has
// them).
size_t gltf_unused_vertices(const tinygltf::Model& model, const tinygltf::Primitive& primitive);

}  // namespace qelt_mesh_test

// A mesh file as the stages pass it on: the model, and what a level of the
// file's own format needs beyond it. The readers fill it, the writers read
// it back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <tiny_gltf.h>

#include "files/file_access.h"
#include "mesh/mesh_formats.h"
#include "mesh/mesh_model.h"

namespace qelt_mesh {


// Faces that are written under the same "o", "usemtl" and "s" lines.
struct ObjGroup {
    std::string object;
    int material = -1;           // into ObjLayout::material_names; -1: none
    unsigned int smoothing = 0;  // 0: off
};

// A vertex of the model's part: the file's "v", "vt" and "vn" entries it
// was made from (-1 where it has none), and its group. Corners that share a
// position but differ in texture coordinate, normal or group are separate
// vertices.
struct ObjVertex {
    int position = -1;
    int texcoord = -1;
    int normal = -1;
    uint32_t group = 0;
};

// What an OBJ level needs beyond the model's values.
struct ObjLayout {
    size_t positions = 0, texcoords = 0, normals = 0;  // entries of each kind in the file
    bool colored = false;                              // every "v" has a color
    std::vector<std::string> material_names;
    std::vector<std::string> material_libraries;  // relative to the file's directory
    std::vector<ObjGroup> groups;
    std::vector<ObjVertex> vertices;  // per vertex of the model's one part
    std::vector<std::string> group_names;  // the names on "g" lines, in file order
};

// An accessor's elements, tightly packed and with any sparse substitution
// applied; each element keeps its bytes exactly.
struct DenseAccessor {
    size_t count = 0;
    size_t element_size = 0;
    std::vector<unsigned char> bytes;
};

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

struct MeshFile {
    std::string path;
    std::string directory;  // the file's own, which its relative references start from
    MeshFormat format = MeshFormat::kUnknown;
    MeshModel model;
    // Only the layout of the file's format is filled.
    ObjLayout obj;
    GltfLayout gltf;
    // What the file may make the program read (its folder and the folders
    // the user allowed): the loaders read through it, and so do the copies
    // a level brings beside it.
    FileAccessPolicy access;
    // What reading it found worth saying (a texture not found), one line
    // each, for the summary.
    std::vector<std::string> notes;
};

}  // namespace qelt_mesh

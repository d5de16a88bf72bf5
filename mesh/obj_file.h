// Wavefront OBJ files: reading one into a mesh model, and writing a level of
// it back with the file's own numbering, groups and material libraries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "mesh/file_access.h"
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
};

// Reads path into a model of one part, "the mesh". Returns an empty
// string, or the fault (without the file name). The material libraries it
// names must be ones policy allows.
std::string read_obj(const std::string& path, const FileAccessPolicy& policy, MeshModel& model, ObjLayout& layout);

// How a level names what the source names: its "mtllib" files
// (libraries[i] for layout.material_libraries[i]) and the group names that
// came from "g" lines (the rest came from "o" lines and stay "o").
struct ObjNaming {
    std::vector<std::string> libraries;
    std::vector<std::string> groups;
    std::string comment;  // a line of its own after the first, without '#'
};

// The OBJ text of a level: only the entries its triangles use, renumbered in
// their original order.
std::string write_obj(const MeshModel& model, const ObjLayout& layout, const PartIndices& level,
                      const ObjNaming& naming);

// The names on the "g" lines of OBJ text.
std::vector<std::string> obj_group_names(const std::string& text);

}  // namespace qelt_mesh

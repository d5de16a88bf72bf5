// A level of a Wavefront OBJ file, with the file's own numbering, groups and
// material libraries.
#pragma once

#include <string>
#include <vector>

#include "mesh/mesh_file.h"

namespace qelt_mesh {

// How a level names what the source names: its "mtllib" files
// (libraries[i] for layout.material_libraries[i]) and the group names that
// came from "g" lines (the rest came from "o" lines and stay "o").
struct ObjNaming {
    std::vector<std::string> libraries;
    std::vector<std::string> groups;
    std::string comment;  // a line of its own after the first, without '#'
};

// The OBJ text of a level: only the entries its triangles use, renumbered in
// their original order; with moved (the level's moved values of the one
// part, or null), the values it moved them to.
std::string write_obj(const MeshModel& model, const ObjLayout& layout, const PartIndices& level,
                      const ObjNaming& naming, const MovedPart* moved = nullptr);

}  // namespace qelt_mesh

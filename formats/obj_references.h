// The files an OBJ file and its material libraries name, found by a line
// scan: "mtllib" names, and the texture a material statement names.
#pragma once

#include <string>
#include <vector>

namespace qelt_mesh {

// Whether a material library statement with this keyword names a texture
// file, as its last word.
bool mtl_names_texture(const std::string& keyword);

// The names on an OBJ file's "mtllib" lines, each once, in file order, with
// forward slashes (files/paths.h).
std::vector<std::string> obj_material_libraries(const std::string& text);

// The texture names of a material library, in file order, the same way.
std::vector<std::string> mtl_textures(const std::string& text);

}  // namespace qelt_mesh

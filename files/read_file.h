// Reading a whole file the program itself names (an output it compares,
// a stamp it looks for).
#pragma once

#include <string>

namespace qelt_mesh {

// Reads path into bytes. Returns an empty string, or "cannot read it: <why>".
std::string read_input_file(const std::string& path, std::string& bytes);

}  // namespace qelt_mesh

// Every way the front end reads its input: the file named on the command
// line, and the buffers and images a glTF file refers to.
#pragma once

#include <string>

#include <tiny_gltf.h>

namespace qelt_mesh {

// Reads path into bytes. Returns an empty string, or "cannot read it: <why>".
std::string read_input_file(const std::string& path, std::string& bytes);

// The file access a glTF loader uses for the files its input refers to.
tinygltf::FsCallbacks gltf_file_access();

}  // namespace qelt_mesh

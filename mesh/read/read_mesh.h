// The read stage: an input file of a known format into a mesh file, every
// file it names read through the file access policy.
#pragma once

#include <string>

#include "files/file_access.h"
#include "mesh/stage_types.h"

namespace qelt_mesh {

// Reads path, of a known format, into file, the files it names read or
// checked through policy. Returns an empty string, or the fault (without
// the file name).
std::string read_mesh_file(const std::string& path, MeshFormat format, const FileAccessPolicy& policy,
                           MeshFile& file);

// Reads the input at path into file, with the folders options allow besides
// the input's own. Returns an empty string, or the fault naming the input.
std::string read_input_mesh(const Options& options, const std::string& path, MeshFormat format, MeshFile& file);

}  // namespace qelt_mesh

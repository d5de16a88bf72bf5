// Wavefront OBJ files into a mesh model of one part, "the mesh".
#pragma once

#include <string>

#include "files/file_access.h"
#include "mesh/mesh_file.h"

namespace qelt_mesh {

// Reads path into a model of one part. Returns an empty string, or the fault
// (without the file name). The material libraries it names must be ones
// policy allows.
std::string read_obj(const std::string& path, const FileAccessPolicy& policy, MeshModel& model, ObjLayout& layout);

}  // namespace qelt_mesh

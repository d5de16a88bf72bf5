// assimp's file access, through the input's file policy: the input itself
// within its cap, and every other file assimp asks for (material
// libraries, skeletons, animations beside the input) only as the policy
// allows, charged to its byte budget. Nothing is ever opened for writing.
#pragma once

#include <string>

#include <assimp/IOSystem.hpp>

#include "files/file_access.h"

namespace qelt_scene {

// For Assimp::Importer::SetIOHandler (which takes ownership). input is the
// path the importer is given; reads must outlive the importer.
Assimp::IOSystem* make_policy_io(const std::string& input, qelt_mesh::FileReads& reads);

}  // namespace qelt_scene

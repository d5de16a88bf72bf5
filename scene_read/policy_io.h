// assimp's file access, through the input's file policy: the input itself
// within its cap, and every other file assimp asks for (material
// libraries, skeletons, animations beside the input) only as the policy
// allows, charged to its byte budget. Nothing is ever opened for writing.
#pragma once

#include <string>
#include <vector>

#include <assimp/IOSystem.hpp>

#include "files/file_access.h"

namespace qelt_scene {

// For Assimp::Importer::SetIOHandler (which takes ownership). input is the
// path the importer is given; reads and notes must outlive the importer. A
// file that is there but refused (outside the folders, too large) is
// named in notes; one that is not there is not: assimp looks for many.
Assimp::IOSystem* make_policy_io(const std::string& input, qelt_mesh::FileReads& reads,
                                 std::vector<std::string>& notes);

}  // namespace qelt_scene

// The readers of the formats that are not glTF or OBJ, each into a
// SceneModel. Each takes the input's path (read within its cap) and the
// reads of every other file it needs (companions, skins, animations beside
// it) through reads, under the input's file policy. Each returns an empty
// string, or the fault as one line that does not name the input (the
// caller does), with any name from the file passed through
// qelt::escape_controls or quoted as display_text.h does.
#pragma once

#include <string>

#include "files/file_access.h"
#include "mesh/mesh_file.h"
#include "scene_read/scene.h"

namespace qelt_scene {

// Every format that is not OBJ or glTF, by the reader that measured best
// for it (docs/formats.md).
std::string read_scene(const std::string& path, qelt_mesh::MeshFormat format, qelt_mesh::FileReads& reads,
                       SceneModel& scene);

// Through assimp: FBX, Collada, B3D, DirectX X, SMD, MD5, OGRE.
std::string read_with_assimp(const std::string& path, qelt_mesh::MeshFormat format, qelt_mesh::FileReads& reads,
                             SceneModel& scene);
// Our own: IQM (with animation-only .iqm files beside it), MD2, MD3
// (a player's head, upper and lower parts joined by their tags).
std::string read_iqm(const std::string& path, qelt_mesh::FileReads& reads, SceneModel& scene);
std::string read_md2(const std::string& path, qelt_mesh::FileReads& reads, SceneModel& scene);
std::string read_md3(const std::string& path, qelt_mesh::FileReads& reads, SceneModel& scene);

}  // namespace qelt_scene

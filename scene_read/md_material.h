// Materials of the Quake model formats: a texture name as an MD2 skin, an
// MD3 shader or a .skin line writes it, one material per name.
#pragma once

#include <string>

#include "files/file_access.h"
#include "scene_read/scene.h"

namespace qelt_scene {

// The index of the material named written in scene, added the first time:
// its texture is the file that name stands for in the input's folder
// (texture_names.h) under reads' policy, or none, with a note, when none is
// found. -1 for an empty name.
int md_material(SceneModel& scene, const qelt_mesh::FileReads& reads, const std::string& written);

// The file that written stands for in the input's folder, or "".
std::string md_texture(const qelt_mesh::FileReads& reads, const std::string& written);

}  // namespace qelt_scene

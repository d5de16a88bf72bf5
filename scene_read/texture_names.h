// Texture names as character files write them: absolute Windows or author
// paths ("C:\art\hero\skin.tga"), game-root paths ("models/players/hero/
// skin.tga"), names without an extension ("skin"). Each is looked for
// inside the input's folder, under its file policy, never elsewhere.
#pragma once

#include <string>

#include "files/file_access.h"

namespace qelt_scene {

// The name, relative to the input's folder ('/'-separated), of the file
// that the texture name written in the file stands for, or an empty string
// when none is found. Tried in order: the name as a relative path; each
// shorter tail of its folders ("players/hero/skin.tga", "skin.tga"); then,
// for the base name, any file of the input's folder whose name matches it
// without regard to case, or, when the name has no image extension or
// none is found, whose stem matches with a common image extension
// (.png .tga .jpg .jpeg .bmp .dds .pcx .webp .ktx2). Every candidate
// passes through the policy (qelt_mesh::check_path_reason).
std::string resolve_texture(const qelt_mesh::FileAccessPolicy& policy, const std::string& written);

}  // namespace qelt_scene

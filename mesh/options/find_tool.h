// Where the front end finds qelt-character-lod when --tool is not given.
#pragma once

#include <string>

namespace qelt_mesh {

// The qelt-character-lod beside this program's own executable when there is
// an executable one, else the bare name, which run_tool looks up on PATH.
std::string default_tool_path();

// The same for qelt-character-lod-update.
std::string default_update_tool_path();

// The same for qelt-scene-read, the reader of FBX, Collada and the game
// formats.
std::string default_scene_reader_path();

}  // namespace qelt_mesh

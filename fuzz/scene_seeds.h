// The seeds of the scene readers' fuzz targets: the readers' test
// characters (tests/support) in each format, with the files they name
// beside them, as scene_fuzz_input.h lays them out.
#pragma once

#include <string>

namespace qelt_fuzz {

// Writes them into dir/scene_assimp, dir/scene_iqm and dir/scene_md (made
// here). Returns false, with errno set, when one cannot be written.
bool write_scene_seeds(const std::string& dir);

}  // namespace qelt_fuzz

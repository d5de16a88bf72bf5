// The Blender scripts of fbx_export/ that write an FBX chain, built into the
// program so that it needs no files of its own at run time.
#pragma once

#include <string>
#include <vector>

namespace qelt_mesh {

struct EmbeddedScript {
    const char* name;  // its file name in fbx_export/
    std::string text;
};

// Every script; the first is the one Blender runs, the others it imports
// from its folder.
std::vector<EmbeddedScript> fbx_export_scripts();

}  // namespace qelt_mesh

/*
 * Picks the path of each helper program: an executable in this program's own folder wins, else the
 * bare name is returned and the PATH lookup is left to whoever starts it.
 */
#include "mesh/options/find_tool.h"

#include <unistd.h>

#include "files/program_folder.h"

namespace qelt_mesh {

namespace {

const char kToolName[] = "qelt-character-lod";
const char kUpdateToolName[] = "qelt-character-lod-update";
const char kSceneReaderName[] = "qelt-scene-read";

std::string beside_or_on_path(const char* name) {
    std::string folder = program_folder();
    if (!folder.empty()) {
        // No separator is added, so the folder has to end in a slash.
        std::string beside = folder + name;
        if (access(beside.c_str(), X_OK) == 0)
            return beside;
    }
    return name;
}

}  // namespace

std::string default_tool_path() {
    return beside_or_on_path(kToolName);
}

std::string default_update_tool_path() {
    return beside_or_on_path(kUpdateToolName);
}

std::string default_scene_reader_path() {
    return beside_or_on_path(kSceneReaderName);
}

}  // namespace qelt_mesh

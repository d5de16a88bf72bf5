#include "mesh/options/find_tool.h"

#include <unistd.h>

#include "files/program_folder.h"

namespace qelt_mesh {

namespace {

const char kToolName[] = "qelt-character-lod";

}  // namespace

std::string default_tool_path() {
    std::string folder = program_folder();
    if (!folder.empty()) {
        std::string beside = folder + kToolName;
        if (access(beside.c_str(), X_OK) == 0)
            return beside;
    }
    return kToolName;
}

}  // namespace qelt_mesh

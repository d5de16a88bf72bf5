#include "mesh/options/find_tool.h"

#include <climits>

#include <unistd.h>

namespace qelt_mesh {

namespace {

const char kToolName[] = "qelt-character-lod";
const char kUpdateToolName[] = "qelt-character-lod-update";

std::string beside_or_on_path(const char* name) {
    char self[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (length > 0) {
        std::string path(self, static_cast<size_t>(length));
        std::string beside = path.substr(0, path.rfind('/') + 1) + name;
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

}  // namespace qelt_mesh

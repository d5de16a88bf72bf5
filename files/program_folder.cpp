/*
 * Reads the /proc/self/exe link and keeps the path through its last slash.
 */
#include "files/program_folder.h"

#include <climits>

#include <unistd.h>

namespace qelt_mesh {

std::string program_folder() {
    char self[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (length <= 0)
        return "";
    // readlink writes no terminator, so length must bound the string.
    std::string path(self, static_cast<size_t>(length));
    return path.substr(0, path.rfind('/') + 1);
}

}  // namespace qelt_mesh

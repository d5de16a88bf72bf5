/*
 * Makes a uniquely named temporary folder with mkdtemp and deletes it with its contents on
 * request; the caller keeps the path in between.
 */
#include "files/private_folder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace qelt_mesh {

std::string make_private_folder(const std::string& prefix, std::string& folder) {
    const char* tmp = std::getenv("TMPDIR");
    folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "XXXXXX";
    if (mkdtemp(&folder[0]))
        return "";
    // Read before another call can change errno. The folder name is then emptied, which
    // remove_private_folder ignores.
    std::string why = std::strerror(errno);
    folder.clear();
    return "cannot make a temporary folder: " + why;
}

void remove_private_folder(const std::string& folder) {
    std::error_code error;
    if (!folder.empty())
        std::filesystem::remove_all(folder, error);
}

}  // namespace qelt_mesh

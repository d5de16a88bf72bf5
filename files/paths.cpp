/*
 * Joins, splits and rebases path names as plain strings with '/' between the parts. Only
 * rebase_relative goes through std::filesystem, where the current directory is used to make
 * relative folders absolute.
 */
#include "files/paths.h"

#include <filesystem>

namespace qelt_mesh {

std::string join_path(const std::string& directory, const std::string& name) {
    if (name.empty() || name == ".")
        return directory;
    return directory.empty() || directory.back() == '/' ? directory + name : directory + '/' + name;
}

std::string forward_slashes(const std::string& name) {
    std::string path = name;
    for (char& c : path)
        if (c == '\\')
            c = '/';
    // The search from index 2 also swallows repeated slashes, so ".//a.png" becomes "a.png". The
    // size test leaves a bare "./" as it is.
    while (path.size() > 2 && path.compare(0, 2, "./") == 0)
        path.erase(0, path.find_first_not_of('/', 2));
    return path;
}

std::string directory_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string file_name_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void split_extension(const std::string& name, std::string& stem, std::string& extension) {
    size_t dot = name.rfind('.');
    // A leading dot belongs to the name: ".obj" is all stem, while "a.tar.gz" splits into "a.tar"
    // and ".gz".
    bool none = dot == std::string::npos || dot == 0;
    stem = none ? name : name.substr(0, dot);
    extension = none ? "" : name.substr(dot);
}

std::string rebase_relative(const std::string& target, const std::string& from_dir, const std::string& to_dir) {
    namespace fs = std::filesystem;
    fs::path target_path(target);
    if (target_path.is_absolute())
        return target;
    std::error_code error;
    fs::path from = fs::absolute(from_dir, error);
    fs::path to = fs::absolute(to_dir, error);
    if (error)
        return target;
    // With both folders absolute there is a common root to compare from: "t.png" taken from /a/b
    // to /a/c becomes "../b/t.png".
    fs::path rebased = (from / target_path).lexically_normal().lexically_relative(to.lexically_normal());
    return rebased.empty() ? target : rebased.generic_string();
}

}  // namespace qelt_mesh

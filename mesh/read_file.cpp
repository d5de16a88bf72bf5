/*
 * Loads whole files into memory and splits or rebases path names. The two splitting functions work
 * on the string alone, while rebase_relative also needs the current directory when a folder it is
 * given is relative.
 */
#include "mesh/read_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace qelt_mesh {

namespace {

std::string cannot_read(int code) {
    return std::string("cannot read it: ") + std::strerror(code);
}

}  // namespace

std::string read_file(const std::string& path, std::string& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return cannot_read(errno);
    // A failed open leaves bytes as it was; a failed read leaves in it what arrived before the
    // error.
    bytes.clear();
    char buffer[1 << 16];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
        bytes.append(buffer, got);
    // A directory opens but fails to read (EISDIR).
    int code = std::ferror(file) ? errno : 0;
    // The error code is saved above because fclose may change errno.
    std::fclose(file);
    return code ? cannot_read(code) : "";
}

std::string directory_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    // A slash at 0 is the root folder itself: "/a.obj" gives "/", not an empty string.
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string file_name_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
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
    // For example, "tex/a.png" from "/in" to "/out" becomes "/in/tex/a.png", then
    // "../in/tex/a.png".
    fs::path rebased = (from / target_path).lexically_normal().lexically_relative(to.lexically_normal());
    return rebased.empty() ? target : rebased.generic_string();
}

}  // namespace qelt_mesh

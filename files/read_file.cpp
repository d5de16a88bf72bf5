/*
 * Reads a whole file through stdio in 64 KiB pieces and reports a failure with the system's
 * reason.
 */
#include "files/read_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace qelt_mesh {

namespace {

std::string cannot_read(int code) {
    return std::string("cannot read it: ") + std::strerror(code);
}

}  // namespace

std::string read_input_file(const std::string& path, std::string& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return cannot_read(errno);
    // Done only once the file is open, so a failed open leaves the caller's bytes untouched.
    bytes.clear();
    char buffer[1 << 16];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
        bytes.append(buffer, got);
    // A directory opens but fails to read (EISDIR).
    int code = std::ferror(file) ? errno : 0;
    // The error code is saved first because fclose may change errno.
    std::fclose(file);
    return code ? cannot_read(code) : "";
}

}  // namespace qelt_mesh

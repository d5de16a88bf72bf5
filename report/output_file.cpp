/*
 * Replaces an output file in one step: make_temporary reserves a fresh name in the target's
 * folder, the content goes there, and commit_temporary renames it over the target.
 * write_atomically runs all three steps for bytes in memory; the other two functions serve content
 * that is written to the temporary by name.
 */
#include "report/output_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qelt_report {

namespace {

std::string temporary_pattern(const std::string& path, const std::string& suffix) {
    size_t slash = path.rfind('/');
    std::string directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // Staying in the target's folder keeps the rename within one file system. "out/a.html" with
    // suffix ".png" gives "out/.a.html.XXXXXX.png".
    return directory + "." + name + ".XXXXXX" + suffix;
}

// The mode a plain open would have given: mkstemp makes files private.
mode_t file_mode() {
    // umask can only be read by setting it, so the old mask is put back at once. A mask of 022
    // gives 0644.
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

std::string write_all(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            return std::strerror(errno);
        // write may take fewer bytes than asked; the next round goes on from there.
        done += static_cast<size_t>(put);
    }
    return "";
}

}  // namespace

std::string make_temporary(const std::string& path, const std::string& suffix, std::string& temporary) {
    if (path.empty() || path.back() == '/')
        return "cannot write '" + path + "': not a file name";
    temporary = temporary_pattern(path, suffix);
    int fd = mkstemps(&temporary[0], static_cast<int>(suffix.size()));
    if (fd < 0) {
        temporary.clear();
        return "cannot write " + path + ": " + std::strerror(errno);
    }
    close(fd);
    return "";
}

std::string commit_temporary(const std::string& temporary, const std::string& path) {
    std::string fault;
    // The mode is set before the rename, so the file never appears under its final name with the
    // private one. errno is read before remove can change it.
    if (chmod(temporary.c_str(), file_mode()) != 0 || std::rename(temporary.c_str(), path.c_str()) != 0)
        fault = "cannot write " + path + ": " + std::strerror(errno);
    if (!fault.empty())
        std::remove(temporary.c_str());
    return fault;
}

std::string write_atomically(const std::string& path, const std::string& bytes) {
    std::string temporary;
    std::string fault = make_temporary(path, "", temporary);
    if (!fault.empty())
        return fault;
    int fd = open(temporary.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        fault = std::strerror(errno);
    } else {
        fault = write_all(fd, bytes);
        // close can report a late write error, but an earlier fault is kept.
        if (close(fd) != 0 && fault.empty())
            fault = std::strerror(errno);
    }
    if (!fault.empty()) {
        std::remove(temporary.c_str());
        return "cannot write " + path + ": " + fault;
    }
    return commit_temporary(temporary, path);
}

}  // namespace qelt_report

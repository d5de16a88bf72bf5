/*
 * Puts a set of files in place through temporaries, handing errors back as strings where empty
 * means success. open_output comes first, then stage_file for each output, then commit_files,
 * which renames in staging order. OutputFiles carries the state between the calls: staged holds
 * what is still temporary, committed what has reached its final name. discard_files undoes both,
 * and commit_files calls it itself when a rename fails.
 */
#include "mesh/output_files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qelt_mesh {

namespace {

std::string join(const std::string& directory, const std::string& name) {
    return directory.empty() || directory.back() == '/' ? directory + name : directory + '/' + name;
}

// The mode a plain open would have given: mkstemp makes files private.
mode_t file_mode() {
    // The mask can only be read by setting it, so it is zeroed and put back at once. A mask of 022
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
        // write may take fewer bytes than asked, so the next round goes on from done.
        done += static_cast<size_t>(put);
    }
    return "";
}

}  // namespace

std::string open_output(const std::string& directory, OutputFiles& files) {
    files.directory = directory;
    std::error_code error;
    files.created_directory = std::filesystem::create_directories(directory, error);
    if (error)
        return "cannot create the output directory " + directory + ": " + error.message();
    if (!std::filesystem::is_directory(directory, error))
        return "the output path " + directory + " is not a directory";
    return "";
}

std::string stage_file(OutputFiles& files, const std::string& name, const std::string& bytes) {
    std::string final_path = join(files.directory, name);
    std::string pattern = join(files.directory, "." + name + ".XXXXXX");
    int fd = mkstemp(&pattern[0]);
    if (fd < 0)
        return "cannot write " + final_path + ": " + std::strerror(errno);
    // mkstemp has replaced the XXXXXX in pattern with the real name. Recorded before the write, a
    // half-written file is still found by discard_files.
    files.staged.push_back(StagedFile{pattern, final_path});
    std::string fault = write_all(fd, bytes);
    if (fault.empty() && fchmod(fd, file_mode()) != 0)
        fault = std::strerror(errno);
    if (close(fd) != 0 && fault.empty())
        fault = std::strerror(errno);
    return fault.empty() ? "" : "cannot write " + final_path + ": " + fault;
}

std::string commit_files(OutputFiles& files) {
    for (size_t i = 0; i < files.staged.size(); ++i) {
        const StagedFile& file = files.staged[i];
        if (std::rename(file.temporary.c_str(), file.final_path.c_str()) != 0) {
            std::string fault = "cannot write " + file.final_path + ": " + std::strerror(errno);
            // Entries before i no longer have a temporary. If the third of four fails, i is 2: the
            // first two are erased here, then discard_files removes two temporaries and the two
            // files in committed.
            files.staged.erase(files.staged.begin(), files.staged.begin() + static_cast<std::ptrdiff_t>(i));
            discard_files(files);
            return fault;
        }
        files.committed.push_back(file.final_path);
    }
    files.staged.clear();
    return "";
}

void discard_files(OutputFiles& files) {
    for (const StagedFile& file : files.staged)
        std::remove(file.temporary.c_str());
    for (const std::string& path : files.committed)
        std::remove(path.c_str());
    files.staged.clear();
    files.committed.clear();
    if (files.created_directory) {
        std::error_code error;
        std::filesystem::remove(files.directory, error);
    }
}

}  // namespace qelt_mesh

#include "files/output_files.h"

#include "files/paths.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <set>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qelt_mesh {

namespace {

// Temporary names: the final name cut short enough that the whole stays
// within NAME_MAX.
constexpr size_t kMaxNameInTemporary = 200;
constexpr int kNameAttempts = 100;
constexpr size_t kSuffixLength = 8;

std::string parent_of(const std::string& path) {
    size_t slash = path.find_last_not_of('/');
    slash = slash == std::string::npos ? std::string::npos : path.rfind('/', slash);
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string cannot_write(const std::string& path, int code) {
    return "cannot write " + path + ": " + std::strerror(code);
}

std::string random_suffix() {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device device;
    std::string suffix;
    for (size_t i = 0; i < kSuffixLength; ++i)
        suffix += kLetters[device() % (sizeof(kLetters) - 1)];
    return suffix;
}

std::string write_all(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            return std::strerror(errno);
        done += static_cast<size_t>(put);
    }
    return "";
}

int sync_directory(const std::string& directory) {
    int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int code = fsync(fd) == 0 ? 0 : errno;
    close(fd);
    // Some filesystems cannot sync a directory; their renames are as
    // durable as they get.
    return code == EINVAL || code == EROFS ? 0 : code;
}

bool unsupported(int code) {
    return code == EINVAL || code == ENOSYS || code == EOPNOTSUPP;
}

// A new name beside path that nothing uses, for keeping a file aside where
// the filesystem cannot exchange two names.
std::string aside_name(const StagedFile& file) {
    return file.temporary + ".old";
}

// Where the filesystem cannot exchange names: a hard link keeps the old
// file while the new one replaces it in one rename; failing that, the old
// one is moved aside first.
int replace_keeping(StagedFile& file) {
    std::string kept = aside_name(file);
    if (link(file.final_path.c_str(), kept.c_str()) == 0) {
        if (rename(file.temporary.c_str(), file.final_path.c_str()) != 0) {
            int code = errno;
            unlink(kept.c_str());
            return code;
        }
    } else {
        if (errno == EEXIST || rename(file.final_path.c_str(), kept.c_str()) != 0)
            return errno;
        if (rename(file.temporary.c_str(), file.final_path.c_str()) != 0) {
            int code = errno;
            rename(kept.c_str(), file.final_path.c_str());
            return code;
        }
    }
    file.temporary = kept;
    return 0;
}

// Moves one staged file into place. Never writes through what is at the
// final path: renames replace the name, a symlink included.
int commit_one(StagedFile& file) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        struct stat info;
        if (lstat(file.final_path.c_str(), &info) == 0) {
            if (S_ISDIR(info.st_mode))
                return EISDIR;
            if (renameat2(AT_FDCWD, file.temporary.c_str(), AT_FDCWD, file.final_path.c_str(), RENAME_EXCHANGE) ==
                0) {
                file.replaced = true;
                return 0;
            }
            if (errno == ENOENT)
                continue;  // gone meanwhile: place it as a new file
            if (!unsupported(errno))
                return errno;
            int code = replace_keeping(file);
            file.replaced = code == 0;
            return code;
        }
        if (errno != ENOENT)
            return errno;
        if (renameat2(AT_FDCWD, file.temporary.c_str(), AT_FDCWD, file.final_path.c_str(), RENAME_NOREPLACE) == 0)
            return 0;
        if (errno == EEXIST)
            continue;  // appeared meanwhile: keep it aside like any other
        if (!unsupported(errno))
            return errno;
        // link() never replaces an existing name either.
        if (link(file.temporary.c_str(), file.final_path.c_str()) == 0) {
            unlink(file.temporary.c_str());
            return 0;
        }
        if (errno == EEXIST)
            continue;
        if (rename(file.temporary.c_str(), file.final_path.c_str()) == 0)
            return 0;
        return errno;
    }
    return EEXIST;
}

bool is_directory(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool is_ours(const StagedFile& file, const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && static_cast<uint64_t>(info.st_dev) == file.device &&
           static_cast<uint64_t>(info.st_ino) == file.inode;
}

// Puts back, newest first, what each commit replaced, and removes the new
// files that replaced nothing.
void undo_commits(OutputFiles& files) {
    for (size_t i = files.staged.size(); i-- > 0;) {
        StagedFile& file = files.staged[i];
        if (!file.committed)
            continue;
        if (file.replaced) {
            // One rename puts the old file back and drops the new one.
            if (rename(file.temporary.c_str(), file.final_path.c_str()) == 0)
                file.replaced = false;
        } else if (is_ours(file, file.final_path)) {
            unlink(file.final_path.c_str());
        }
        file.committed = false;
    }
    files.committed.clear();
}

std::string temporary_prefix(const std::string& name) {
    return "." + name.substr(0, kMaxNameInTemporary) + ".";
}

// Creates a new file for directory/name under a temporary name beside it
// that nothing uses, one that remove_leftovers knows again. Returns its
// descriptor, or -1 with errno set.
int create_temporary(const std::string& directory, const std::string& name, std::string& temporary) {
    std::string prefix = join_path(directory, temporary_prefix(name));
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        temporary = prefix + random_suffix();
        int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || (errno != EEXIST && errno != EINTR))
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// New bytes at temporary for final_path, known again by info's device and
// inode when undoing.
StagedFile new_file(const std::string& temporary, const std::string& final_path, const struct stat& info) {
    StagedFile file;
    file.temporary = temporary;
    file.final_path = final_path;
    file.device = static_cast<uint64_t>(info.st_dev);
    file.inode = static_cast<uint64_t>(info.st_ino);
    return file;
}

// The prefix of the file whose temporary name would be, or "" when name is
// none: prefix, kSuffixLength letters or digits, and for a file kept aside
// (aside_name) ".old".
std::string temporary_owner(std::string name) {
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".old") == 0)
        name.resize(name.size() - 4);
    if (name.size() < kSuffixLength + 3 || name[0] != '.')
        return "";
    size_t suffix = name.size() - kSuffixLength;
    if (!std::all_of(name.begin() + static_cast<std::ptrdiff_t>(suffix), name.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
        return "";
    return name.substr(0, suffix);
}

}  // namespace

std::string open_output(const std::string& directory, OutputFiles& files) {
    files.directory = directory;
    if (directory.empty())
        return "cannot create the output directory " + directory + ": " + std::strerror(ENOENT);
    // Each missing folder is made, and noted, one at a time, so that a
    // failure removes exactly those.
    size_t at = 0;
    while (at < directory.size()) {
        size_t slash = directory.find('/', at + 1);
        std::string prefix = directory.substr(0, slash);
        at = slash == std::string::npos ? directory.size() : slash;
        if (prefix.empty() || prefix.back() == '/')
            continue;
        if (mkdir(prefix.c_str(), 0777) == 0) {
            files.created_directories.push_back(prefix);
            files.created_directory = true;
        } else if (int code = errno; code != EEXIST && !is_directory(prefix)) {
            errno = code;
            return "cannot create the output directory " + directory + ": " + std::strerror(errno);
        }
    }
    if (!is_directory(directory))
        return "cannot create the output directory " + directory + ": " + std::strerror(ENOTDIR);
    return "";
}

std::string stage_file(OutputFiles& files, const std::string& name, const std::string& bytes) {
    std::string final_path = join_path(files.directory, name);
    std::string temporary;
    int fd = create_temporary(files.directory, name, temporary);
    if (fd < 0)
        return cannot_write(final_path, errno);
    std::string fault = write_all(fd, bytes);
    if (fault.empty() && fsync(fd) != 0)
        fault = std::strerror(errno);
    struct stat info;
    if (fstat(fd, &info) != 0)
        info = {};  // device and inode 0: never taken for this file
    if (close(fd) != 0 && fault.empty())
        fault = std::strerror(errno);
    files.staged.push_back(new_file(temporary, final_path, info));
    return fault.empty() ? "" : "cannot write " + final_path + ": " + fault;
}

std::string stage_filled_file(OutputFiles& files, const std::string& path,
                              const std::function<std::string(const std::string&)>& fill) {
    std::string temporary;
    int fd = create_temporary(directory_of(path), file_name_of(path), temporary);
    if (fd < 0)
        return cannot_write(path, errno);
    close(fd);
    std::string fault = fill(temporary);
    struct stat info;
    if (fault.empty() && lstat(temporary.c_str(), &info) != 0)
        fault = cannot_write(path, errno);
    if (!fault.empty()) {
        unlink(temporary.c_str());
        // The message names the file asked for, not the temporary one.
        for (size_t at = fault.find(temporary); at != std::string::npos; at = fault.find(temporary, at + path.size()))
            fault.replace(at, temporary.size(), path);
        return fault;
    }
    files.staged.push_back(new_file(temporary, path, info));
    return "";
}

std::string retire_file(OutputFiles& files, const std::string& path) {
    std::string aside;
    int fd = create_temporary(files.directory, file_name_of(path), aside);
    if (fd < 0)
        return "cannot remove " + path + ": " + std::strerror(errno);
    close(fd);
    if (rename(path.c_str(), aside.c_str()) != 0) {
        int code = errno;
        unlink(aside.c_str());
        return "cannot remove " + path + ": " + std::strerror(code);
    }
    StagedFile file;
    file.temporary = aside;
    file.final_path = path;
    file.committed = true;
    file.replaced = true;
    files.staged.push_back(file);
    return "";
}

std::string commit_files(OutputFiles& files) {
    for (StagedFile& file : files.staged) {
        if (file.committed)
            continue;
        int code = commit_one(file);
        if (code != 0) {
            std::string fault = cannot_write(file.final_path, code);
            discard_files(files);
            return fault;
        }
        file.committed = true;
        files.committed.push_back(file.final_path);
    }
    // The renames, and the entries of the folders made, reach the disk.
    int code = sync_directory(files.directory);
    for (const std::string& made : files.created_directories)
        if (code == 0)
            code = sync_directory(parent_of(made));
    if (code != 0) {
        std::string fault = cannot_write(files.directory, code);
        discard_files(files);
        return fault;
    }
    return "";
}

void finish_files(OutputFiles& files) {
    for (const StagedFile& file : files.staged)
        if (file.committed && file.replaced)
            unlink(file.temporary.c_str());
    sync_directory(files.directory);
    files.staged.clear();
    files.committed.clear();
    files.created_directories.clear();
    files.created_directory = false;
}

void remove_leftovers(const std::vector<std::string>& final_paths) {
    std::map<std::string, std::set<std::string>> prefixes;  // by folder
    for (const std::string& path : final_paths)
        prefixes[parent_of(path)].insert(temporary_prefix(file_name_of(path)));
    for (const auto& [directory, owned] : prefixes) {
        DIR* folder = opendir(directory.c_str());
        if (!folder)
            continue;
        std::vector<std::string> found;
        while (const struct dirent* entry = readdir(folder))
            if (entry->d_name[0] == '.' && owned.count(temporary_owner(entry->d_name)))
                found.push_back(entry->d_name);
        closedir(folder);
        for (const std::string& name : found) {
            // Links and folders under such a name are no temporary of ours.
            std::string path = join_path(directory, name);
            struct stat info;
            if (lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
                unlink(path.c_str());
        }
    }
}

void discard_files(OutputFiles& files) {
    undo_commits(files);
    for (const StagedFile& file : files.staged)
        if (!file.committed && !file.replaced)
            unlink(file.temporary.c_str());
    if (!files.staged.empty())
        sync_directory(files.directory);
    files.staged.clear();
    // Innermost first; rmdir leaves any folder something else filled.
    for (size_t i = files.created_directories.size(); i-- > 0;)
        rmdir(files.created_directories[i].c_str());
    files.created_directories.clear();
    files.created_directory = false;
}

std::string write_file_atomically(const std::string& path, const std::string& bytes) {
    std::string name = file_name_of(path);
    if (name.empty() || name == "." || name == "..")
        return "cannot write '" + path + "': not a file name";
    // Into a folder that exists: nothing is made for one file.
    OutputFiles files;
    files.directory = directory_of(path);
    std::string fault = stage_file(files, name, bytes);
    if (fault.empty())
        fault = commit_files(files);
    if (fault.empty())
        finish_files(files);
    else
        discard_files(files);
    return fault;
}

}  // namespace qelt_mesh

// Writing the levels all or nothing. Each goes to a new temporary file in
// the output folder and is synced; only when every one is complete are they
// renamed into place, and a file they replace is kept aside (under the
// temporary's name) until the run has succeeded, so that a failure at any
// point, commit included and after it, puts back exactly what was there
// and leaves nothing new behind, folders this run made included.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qelt_mesh {

struct StagedFile {
    std::string temporary;   // the new bytes; after a commit that replaced a file, that file
    std::string final_path;
    uint64_t device = 0;     // of the new file, to know it again when undoing
    uint64_t inode = 0;
    bool committed = false;  // renamed into place
    bool replaced = false;   // and what was at final_path now sits at temporary
};

struct OutputFiles {
    std::string directory;
    bool created_directory = false;
    std::vector<std::string> created_directories;  // in the order made, outermost first
    std::vector<StagedFile> staged;
    std::vector<std::string> committed;  // final paths renamed into place
};

// Creates the directory and any missing parents, noting each one made.
// Returns an empty string, or the fault.
std::string open_output(const std::string& directory, OutputFiles& files);

// Writes bytes to a new temporary file for directory/name and syncs it.
// Returns an empty string, or the fault.
std::string stage_file(OutputFiles& files, const std::string& name, const std::string& bytes);

// Stages a file for path (in files.directory) that fill writes itself,
// given the path of a new empty temporary file beside it, which it may
// write or replace. A fault naming the temporary names path instead, and
// leaves nothing behind. Returns an empty string, or the fault.
std::string stage_filled_file(OutputFiles& files, const std::string& path,
                              const std::function<std::string(const std::string&)>& fill);

// Moves path (in files.directory) aside, as a commit that replaced it
// would have: discarding files puts it back, finishing them removes it.
// Returns an empty string, or the fault.
std::string retire_file(OutputFiles& files, const std::string& path);

// Renames every staged file into place, keeping aside each file replaced,
// and syncs the directory. Returns an empty string, or the fault (after
// undoing what it did).
std::string commit_files(OutputFiles& files);

// Ends a successful run: removes the files kept aside.
void finish_files(OutputFiles& files);

// Undoes whatever this run wrote: puts back replaced files, removes new
// ones and temporaries, then the folders it made, if empty.
void discard_files(OutputFiles& files);

// Removes the temporaries (and files kept aside) that a run killed before
// it could clean up left for final_paths, reading each folder once. Only
// for a caller that owns those paths: another run writing one of them at
// the same time would lose its temporaries.
void remove_leftovers(const std::vector<std::string>& final_paths);

// One file written all or nothing the same way: a temporary beside it,
// synced, renamed over path (a link planted there is replaced, not
// followed), in a folder that must exist. Returns an empty string, or the
// fault; nothing is left behind.
std::string write_file_atomically(const std::string& path, const std::string& bytes);

}  // namespace qelt_mesh

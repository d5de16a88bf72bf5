// Writing the levels all or nothing: each goes to a temporary file beside
// its final name, and only when every one is complete are they renamed.
#pragma once

#include <string>
#include <vector>

namespace qelt_mesh {

struct StagedFile {
    std::string temporary;
    std::string final_path;
};

struct OutputFiles {
    std::string directory;
    bool created_directory = false;
    std::vector<StagedFile> staged;
    std::vector<std::string> committed;
};

// Creates the directory if need be. Returns an empty string, or the fault.
std::string open_output(const std::string& directory, OutputFiles& files);

// Writes bytes to a temporary file for directory/name. Returns an empty
// string, or the fault.
std::string stage_file(OutputFiles& files, const std::string& name, const std::string& bytes);

// Renames every staged file into place. Returns an empty string, or the
// fault (after undoing what it did).
std::string commit_files(OutputFiles& files);

// Removes whatever this run wrote: staged and committed files, and the
// directory when it made it and it is empty.
void discard_files(OutputFiles& files);

}  // namespace qelt_mesh

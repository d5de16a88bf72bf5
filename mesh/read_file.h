// Whole-file reads with a message fit for the user when they fail.
#pragma once

#include <string>

namespace qelt_mesh {

// Reads path into bytes. Returns an empty string, or "cannot read it: <why>".
std::string read_file(const std::string& path, std::string& bytes);

// The directory part of path ("." when there is none), and the part after
// the last '/'.
std::string directory_of(const std::string& path);
std::string file_name_of(const std::string& path);

// A path relative to to_dir that names the same file as the relative path
// target does from from_dir, worked out on the names alone.
std::string rebase_relative(const std::string& target, const std::string& from_dir, const std::string& to_dir);

}  // namespace qelt_mesh

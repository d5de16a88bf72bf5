// Path names worked out on the names alone: nothing here touches a file.
#pragma once

#include <string>

namespace qelt_mesh {

// directory/name with one '/' between them; name "" or "." is directory
// itself.
std::string join_path(const std::string& directory, const std::string& name);

// A file name as tools on Windows write it into material libraries, as a
// path here: backslashes are separators, and leading "./" parts say
// nothing ("..\\tex\\skin.png" is "../tex/skin.png", ".\\a.png" is
// "a.png"), as Blender's OBJ importer reads them.
std::string forward_slashes(const std::string& name);

// The directory part of path ("." when there is none), and the part after
// the last '/'.
std::string directory_of(const std::string& path);
std::string file_name_of(const std::string& path);

// A file name up to its last '.', and from it on ("" when it has none).
void split_extension(const std::string& name, std::string& stem, std::string& extension);

// A path relative to to_dir that names the same file as the relative path
// target does from from_dir, worked out on the names alone.
std::string rebase_relative(const std::string& target, const std::string& from_dir, const std::string& to_dir);

}  // namespace qelt_mesh

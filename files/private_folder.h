// A folder of this process's own under $TMPDIR (or /tmp), for files a run
// makes for a moment and that no input or output path names.
#pragma once

#include <string>

namespace qelt_mesh {

// Makes a new folder named prefix plus a unique tail, readable by this
// user alone. Returns an empty string and its path, or why not.
std::string make_private_folder(const std::string& prefix, std::string& folder);

// Removes the folder and everything in it; quiet when it is gone.
void remove_private_folder(const std::string& folder);

}  // namespace qelt_mesh

// Where the running program's own executable lives, for the files that
// come with it: the tool beside the front end, the sheet renderer.
#pragma once

#include <string>

namespace qelt_mesh {

// The folder of this program's executable, links resolved, with a trailing
// '/'; "" when the system does not say.
std::string program_folder();

}  // namespace qelt_mesh

// The command line of qelt-lod-mesh.
#pragma once

#include <cstddef>
#include <string>

#include "mesh/stage_types.h"

namespace qelt_mesh {

// The most requests run at once: twice the cores, and no more than the
// available memory holds at the worst a tool run can take. -j is cut to it.
size_t max_jobs();
size_t default_jobs();

// Parses argv into options. Returns an empty string, or the message for the
// first fault.
std::string parse_options(int argc, char** argv, Options& options);

// The --help text.
const char* usage_text();

}  // namespace qelt_mesh

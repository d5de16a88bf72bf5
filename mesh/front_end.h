// qelt-lod-mesh from command line to exit status.
#pragma once

#include "protocol/exit_status.h"

namespace qelt_mesh {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 2;
using qelt::kExitOutOfMemory;

// Runs the whole program; failures are reported on stderr as one
// "qelt-lod-mesh: <message>" line, with nothing written.
int run_front_end(int argc, char** argv);

}  // namespace qelt_mesh

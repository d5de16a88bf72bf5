// qelt-lod-mesh from command line to exit status.
#pragma once

namespace qelt_mesh {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 2;
constexpr int kExitOutOfMemory = 3;

// Runs the whole program; failures are reported on stderr as one
// "qelt-lod-mesh: <message>" line, with nothing written.
int run_front_end(int argc, char** argv);

}  // namespace qelt_mesh

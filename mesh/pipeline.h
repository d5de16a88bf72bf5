// qelt-lod-mesh from command line to exit status: the stages in order.
#pragma once

namespace qelt_mesh {

// Runs the whole program; failures are reported on stderr as one
// "qelt-lod-mesh: <message>" line, with nothing written.
int run_front_end(int argc, char** argv);

}  // namespace qelt_mesh

// qelt-lod-mesh: levels of detail of an OBJ or glTF mesh, each simplified by
// qelt-character-lod running as a child process.
#include <csignal>

#include "mesh/pipeline.h"
#include "mesh/run/interrupt.h"

int main(int argc, char** argv) {
    // A reader of stdout that has gone shows up as a failed write, reported
    // like any other, instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    // An interrupted run takes its tools down with it and writes nothing.
    qelt_mesh::install_interrupt_handlers();
    return qelt_mesh::run_front_end(argc, argv);
}

// Stopping on SIGINT, SIGTERM or SIGHUP: the handler kills every running
// tool (its whole process group) and notes the signal; the run then fails
// its remaining requests, rolls its output back and exits with 128 plus the
// signal's number, as a shell reports a process the signal ended.
#pragma once

namespace qelt_mesh {

// Installs the handler for the three signals.
void install_interrupt_handlers();

// The signal that arrived, or 0.
int interrupt_signal();

// "SIGINT", "SIGTERM" or "SIGHUP".
const char* interrupt_name(int signal_number);

}  // namespace qelt_mesh

// Stopping on SIGINT, SIGTERM or SIGHUP: the handler kills every running
// tool (its whole process group) and notes the signal; a call blocked in
// the kernel returns EINTR rather than resuming. The run then fails the
// input in flight, starts no other, rolls back what it had not finished and
// exits with 128 plus the signal's number, as a shell reports a process
// the signal ended.
#pragma once

namespace qelt_mesh {

// Installs the handler for the three signals.
void install_interrupt_handlers();

// The signal that arrived, or 0.
int interrupt_signal();

// Ends the time in which a signal stops the run: from now on one is let
// go by, and the run keeps what it wrote. Returns the signal that arrived
// before, or 0; when one did, nothing is frozen and the run must stop.
int freeze_interrupts();

// "SIGINT", "SIGTERM" or "SIGHUP".
const char* interrupt_name(int signal_number);

}  // namespace qelt_mesh

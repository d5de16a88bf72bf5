// The exchange with a running child: its input written, its output read.
#pragma once

#include <cstddef>

#include <sys/types.h>

#include "process/child_process.h"
#include "process/spawn_child.h"

namespace qelt {

// Writes input to the child while reading its stdout and stderr into run,
// until the child has exited and both pipes have reached end of file or
// options.exit_grace_ms has passed since the exit. A child that stops
// reading early is not a fault here. When options.timeout_ms passes (from
// start, on monotonic_seconds), the child's process group is killed and
// run.timed_out set. Closes every pipe; returns with the child exited but
// not reaped. Returns 0 or the errno value of a failed write, read or poll
// (the pipes are then closed; after a failed poll the child may still run).
int exchange(pid_t pid, ChildPipes& pipes, const unsigned char* input, size_t input_size,
             const ChildOptions& options, double start, ChildRun& run);

}  // namespace qelt

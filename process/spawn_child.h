// Starting a child process with its standard streams on pipes.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

#include "process/child_process.h"

namespace qelt {

// This process's ends of the pipes; -1 where the child's stream is not a
// pipe to this process.
struct ChildPipes {
    int input = -1;   // writes to the child's stdin (non-blocking)
    int output = -1;  // reads its stdout
    int errors = -1;  // reads its stderr
};

// Starts argv as options say, as the leader of a new process group. Every
// pipe end is close-on-exec, so children started at the same time by other
// threads hold none of this child's pipes (an inherited stdin write end
// would keep a child waiting for an end of input that never comes).
// Returns 0 or an errno value; on failure nothing is left open.
int spawn_child(const std::vector<std::string>& argv, const ChildOptions& options, pid_t& pid, ChildPipes& pipes);

void close_fd(int& fd);

}  // namespace qelt

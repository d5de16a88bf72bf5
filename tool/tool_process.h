// What either tool's main does around its driver: the process settings
// the stages rely on, and running out of memory as exit status 3.
#pragma once

namespace qelt {

// Ignores SIGPIPE, sets binary streams and the output buffer, tunes the
// heap, then runs driver and returns its status (kExitOutOfMemory when it
// throws std::bad_alloc).
int run_tool_process(int (*driver)());

}  // namespace qelt

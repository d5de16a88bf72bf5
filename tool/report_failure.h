// The one diagnostic line of a failed run.
#pragma once

namespace qelt {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 2;
// Not a status of the tool's checks: the run could not get the memory it
// needed (the heap, or the simplifier's own working memory). No message.
constexpr int kExitOutOfMemory = 3;

// Writes "qelt-character-lod: <message>\n" to standard error.
void report_failure(const char* message);

}  // namespace qelt

// The one diagnostic line of a failed run.
#pragma once

#include "protocol/exit_status.h"

namespace qelt {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 2;

// Writes "qelt-character-lod: <message>\n" to standard error.
void report_failure(const char* message);

}  // namespace qelt

// The one diagnostic line of a failed run.
#pragma once

#include "protocol/exit_status.h"

namespace qelt {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 2;

// Writes "qelt-character-lod: <message>\n" to standard error (or the
// prefix set_report_prefix gave).
void report_failure(const char* message);

// The program's name and ": ", for a program other than qelt-character-lod
// that runs the same stages; set before anything is reported.
void set_report_prefix(const char* prefix);

}  // namespace qelt

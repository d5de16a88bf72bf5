// One run of the tool: read, decode, simplify, respond.
#pragma once

namespace qelt {

// Runs the stages in order and returns the exit status: kExitSuccess after a
// complete response, kExitFailure after the one reported failure. Running out
// of memory surfaces as std::bad_alloc, which main turns into its status.
int run_driver();

// The same stages for qelt-character-lod-update: the simplifier moves the
// vertices it keeps, and the response carries their values
// (protocol/update_format.h).
int run_update_driver();

}  // namespace qelt

// Encoder of the LOD response onto standard output.
#pragma once

#include "protocol/lod_format.h"

namespace qelt {

// Writes the response for an accepted outcome and confirms that it left the
// process (error indicator clear, flush succeeded). On failure reports
// "result could not be written" and returns false; part of the response
// may already have reached standard output.
bool write_response(const LodOutcome& outcome);

}  // namespace qelt

// The header limits and simplification settings a request must meet.
#pragma once

#include "protocol/lod_format.h"

namespace qelt {

// Counts, target, options and target error of request within their limits
// (the version is checked by the caller, which has it from the wire). The
// update tool's version 2 allows more option bits.
bool request_limits_valid(const LodRequest& request, uint32_t allowed_options = kAllowedOptions);

}  // namespace qelt

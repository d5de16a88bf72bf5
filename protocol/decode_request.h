// Strict decoder of the LOD request.
#pragma once

#include <cstddef>

#include "protocol/lod_format.h"

namespace qelt {

// Checks bytes[0..length) against the request layout and fills request.
// On failure reports its one message through report_failure and returns
// false; request then holds at most a prefix of the payload.
bool decode_request(const unsigned char* bytes, size_t length, LodRequest& request);

}  // namespace qelt

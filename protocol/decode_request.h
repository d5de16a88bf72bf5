// Strict decoder of the LOD request, in two stages so that the caller can
// place the arrays between them: the header first, then the payload.
#pragma once

#include <cstddef>
#include <cstdint>

#include "protocol/lod_format.h"

namespace qelt {

// Where decode_request_arrays writes the payload: arrays of 3 * V, V * A, A
// and I elements for the header's counts, and V vertex flags for a request
// that has them (null otherwise).
struct RequestArrays {
    float* positions;
    float* attributes;
    float* attribute_weights;
    uint32_t* indices;
    unsigned char* vertex_flags = nullptr;
};

// Checks the header, the limits and the length of bytes[0..length) and sets
// the counts and settings of header (its arrays are left as they are). On
// failure reports its one message through report_failure and returns false.
bool decode_request_header(const unsigned char* bytes, size_t length, LodRequest& header);

// The same for qelt-character-lod-update, which also takes version 2
// (update_format.h): options may hold 0x20 too, and vertex_flags is set when
// the payload ends with the vertex flags.
bool decode_update_request_header(const unsigned char* bytes, size_t length, LodRequest& header,
                                  bool& vertex_flags);

// Checks and copies the payload of bytes, whose header decode_request_header
// accepted into header, into arrays. On failure reports its one message and
// returns false; the arrays then hold at most a prefix of the payload.
bool decode_request_arrays(const unsigned char* bytes, const LodRequest& header, const RequestArrays& arrays);

// Both stages, into request's own arrays.
bool decode_request(const unsigned char* bytes, size_t length, LodRequest& request);

}  // namespace qelt

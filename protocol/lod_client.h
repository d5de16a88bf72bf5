// The client side of the format: encoding a request, the tool's checks on
// it, and decoding a response. process/run_tool.h runs the tool with them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "protocol/lod_format.h"

namespace qelt {

// Lays out request exactly as the tool reads it. Header values are written
// as they stand (nothing is checked), so the array sizes must match them for
// the tool to accept the bytes; see request_fault.
void encode_request(const LodRequest& request, std::vector<unsigned char>& bytes);

// The checks the tool applies to a request, without its messages: returns
// nullptr when request would be accepted, else the tool's message for the
// first fault. (The update tool's version 2 allows more option bits.)
const char* request_fault(const LodRequest& request, uint32_t allowed_options = kAllowedOptions);

// A decoded response.
struct LodResponse {
    float result_error = 0.0f;
    std::vector<uint32_t> indices;
};

// Decodes a response to a request with vertex_count vertices and
// index_count indices, holding it to what the tool promises: magic, version,
// exact length, 3 <= N <= index_count with N a multiple of 3, a finite error
// not below 0, every index below vertex_count. Returns nullptr on success,
// else a description of the fault.
const char* decode_response(const unsigned char* bytes, size_t length, uint32_t vertex_count,
                            uint32_t index_count, LodResponse& response);

}  // namespace qelt

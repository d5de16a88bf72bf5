// The client side of qelt-character-lod-update's response
// (update_format.h); process/run_tool.h runs the tool with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "protocol/lod_client.h"

namespace qelt {

// The vertices a response's indices use, ascending, and per vertex its
// moved values: 3 positions, then the request's attributes.
struct MovedVertices {
    std::vector<uint32_t> vertices;
    std::vector<float> values;  // (3 + attribute_count) per vertex
};

// Lays out a version 2 request (update_format.h): request as encode_request
// lays it out, then vertex_flags, one per vertex, padded. Nothing is
// checked; see update_request_fault.
void encode_update_request(const LodRequest& request, const std::vector<unsigned char>& vertex_flags,
                           std::vector<unsigned char>& bytes);

// The update tool's checks on a version 2 request, as request_fault.
const char* update_request_fault(const LodRequest& request, const std::vector<unsigned char>& vertex_flags);

// Decodes an update response to a request with these counts, holding it to
// what the tool promises: the filter's bounds on N and the error, exact
// length, every index below vertex_count, the listed vertices ascending and
// exactly those the indices use, every value finite. Returns nullptr on
// success, else a description of the fault.
const char* decode_update_response(const unsigned char* bytes, size_t length, uint32_t vertex_count,
                                   uint32_t index_count, uint32_t attribute_count, LodResponse& response,
                                   MovedVertices& moved);

}  // namespace qelt

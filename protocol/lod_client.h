// The client side of the exchange: encoding a request and decoding a
// response, for programs that run the tool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/lod_format.h"

namespace qelt {

// Lays out request exactly as the tool reads it. Header values are written
// as they stand (nothing is checked), so the array sizes must match them for
// the tool to accept the bytes; see request_is_valid.
void encode_request(const LodRequest& request, std::vector<unsigned char>& bytes);

// The checks the tool applies to a request, without its messages: returns
// nullptr when request would be accepted, else the tool's message for the
// first fault.
const char* request_fault(const LodRequest& request);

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

// What running the tool on one request came to.
struct ToolRun {
    // The tool's exit status, 128 + the signal number when a signal ended
    // it, or -1 when it never started (the request was faulty, or the
    // program could not be run).
    int exit_status = -1;
    // Empty on success. Otherwise one line: the tool's own diagnostic line
    // when it wrote one, or else what went wrong.
    std::string failure;
    // On success, the decoded response; it has passed decode_response.
    LodResponse response;
};

// Runs the tool at tool_path as a child process, feeding it the encoded
// request and decoding what it writes. A tool_path without a '/' is looked
// up on PATH. A request with a fault is not sent (its request_fault message
// is the failure). POSIX only. Safe to call from several threads at once.
ToolRun run_tool(const std::string& tool_path, const LodRequest& request);

}  // namespace qelt

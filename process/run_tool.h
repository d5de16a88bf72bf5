// Running qelt-character-lod on one request as a child process.
#pragma once

#include <string>
#include <vector>

#include "protocol/lod_client.h"
#include "protocol/lod_format.h"
#include "protocol/update_client.h"

namespace qelt {

// What running the tool on one request came to.
struct ToolRun {
    // The tool's exit status, 128 + the signal number when a signal ended
    // it, or -1 when it never started (the request was faulty, or the
    // program could not be run).
    int exit_status = -1;
    // Empty on success. Otherwise one line: the tool's own diagnostic line
    // when it wrote one, or else what went wrong.
    std::string failure;
    // On success, the decoded response; it has passed decode_response
    // (decode_update_response for run_update_tool).
    LodResponse response;
    // From run_update_tool, on success: the vertices the response uses and
    // their moved values.
    MovedVertices moved;
    // The run passed its timeout and was killed.
    bool timed_out = false;
    // The tool's own message when its diagnostic line was one of
    // protocol/diagnostics.h (that constant); nullptr otherwise.
    const char* diagnostic = nullptr;
};

// Runs the tool at tool_path as a child process, feeding it the encoded
// request and decoding what it writes. A tool_path without a '/' is looked
// up on PATH. A request with a fault is not sent (its request_fault message
// is the failure). With timeout_ms above 0, a tool still running after that
// long is killed. POSIX only. Safe to call from several threads at once.
ToolRun run_tool(const std::string& tool_path, const LodRequest& request, unsigned timeout_ms = 0);

// The same with qelt-character-lod-update at tool_path: the response also
// gives the used vertices' moved values (protocol/update_format.h). With
// vertex_flags (one per vertex) the request goes as version 2, whose
// options may also hold 0x20; empty, as the filter's.
ToolRun run_update_tool(const std::string& tool_path, const LodRequest& request,
                        const std::vector<unsigned char>& vertex_flags, unsigned timeout_ms = 0);

}  // namespace qelt

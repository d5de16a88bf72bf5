#include "process/run_tool.h"

#include <cstring>
#include <vector>

#include "process/child_process.h"
#include "protocol/diagnostics.h"
#include "protocol/exit_status.h"
#include "protocol/update_format.h"

namespace qelt {

namespace {

// Most of a runaway diagnostic is dropped; its first line is all that is used.
constexpr size_t kMaxDiagnosticBytes = 64 * 1024;

std::string errno_text(int code) {
    char buffer[256];
    // The GNU strerror_r returns the text; it need not use the buffer.
    return strerror_r(code, buffer, sizeof(buffer));
}

std::string first_line(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

// The failure line of a run that ended without a response.
std::string failure_of(const std::string& tool_path, const ChildRun& child, unsigned timeout_ms) {
    if (child.start_error != 0)
        return "cannot run " + tool_path + ": " + errno_text(child.start_error);
    if (child.exchange_error != 0)
        return "cannot exchange data with " + tool_path + ": " + errno_text(child.exchange_error);
    if (child.timed_out)
        return tool_path + " did not finish within " + std::to_string(timeout_ms) + " ms";
    if (child.exit_status == 0)
        return std::string();
    std::string message = first_line(child.errors);
    if (!message.empty())
        return message;
    if (child.exit_status == kExitOutOfMemory)
        return tool_path + " ran out of memory";
    if (child.exit_status > 128)
        return tool_path + " was ended by signal " + std::to_string(child.exit_status - 128);
    return tool_path + " failed with exit status " + std::to_string(child.exit_status);
}

// Runs either tool on request; update chooses the tool's response format,
// and vertex_flags, when not empty, the update tool's version 2 request.
ToolRun run_either(const std::string& tool_path, const LodRequest& request, unsigned timeout_ms, bool update,
                   const std::vector<unsigned char>& vertex_flags) {
    ToolRun run;
    bool flags = !vertex_flags.empty();
    if (const char* fault = flags ? update_request_fault(request, vertex_flags) : request_fault(request)) {
        run.failure = fault;
        return run;
    }
    std::vector<unsigned char> input;
    if (flags)
        encode_update_request(request, vertex_flags, input);
    else
        encode_request(request, input);

    ChildOptions options;
    // One byte over the largest response is enough to tell that it is too long.
    options.output_limit = update ? update_response_bytes(request.index_count, request.vertex_count,
                                                          request.attribute_count) + 1
                                  : kResponseHeaderBytes + 4 * static_cast<size_t>(request.index_count) + 1;
    options.errors_limit = kMaxDiagnosticBytes;
    options.timeout_ms = timeout_ms;
    ChildRun child = run_child({tool_path}, input.data(), input.size(), options);
    run.exit_status = child.exit_status;
    run.timed_out = child.timed_out;
    run.failure = failure_of(tool_path, child, timeout_ms);
    if (!run.failure.empty()) {
        run.diagnostic = child.exit_status == 2 ? tool_diagnostic(first_line(child.errors)) : nullptr;
        return run;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(child.output.data());
    const char* fault = update ? decode_update_response(bytes, child.output.size(), request.vertex_count,
                                                        request.index_count, request.attribute_count, run.response,
                                                        run.moved)
                               : decode_response(bytes, child.output.size(), request.vertex_count,
                                                 request.index_count, run.response);
    if (fault)
        run.failure = std::string("invalid response from ") + tool_path + ": " + fault;
    return run;
}

}  // namespace

ToolRun run_tool(const std::string& tool_path, const LodRequest& request, unsigned timeout_ms) {
    return run_either(tool_path, request, timeout_ms, false, {});
}

ToolRun run_update_tool(const std::string& tool_path, const LodRequest& request,
                        const std::vector<unsigned char>& vertex_flags, unsigned timeout_ms) {
    return run_either(tool_path, request, timeout_ms, true, vertex_flags);
}

}  // namespace qelt

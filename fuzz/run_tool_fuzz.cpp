// Fuzzes a whole run of the tool on small requests: standard input, output
// and error are memory streams, and the real simplifier runs. A run either
// reports the one message the format calls for with nothing on standard
// output, or writes a bounded response; a valid request never runs out of
// memory at these sizes, so status 3 (a trap in the simplifier) is a fault.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "fuzz_support.h"
#include "protocol/lod_client.h"
#include "tool/driver.h"
#include "tool/report_failure.h"

namespace {

// Requests up to this size simplify in well under a millisecond.
constexpr size_t kMaxRunBytes = 16384;

struct Run {
    int status = -1;
    std::string out;
    std::string err;
};

Run run_tool_on(const uint8_t* data, size_t size) {
    qelt_fuzz::Capture in, out, err;
    qelt_fuzz::begin_input_capture(in, &stdin, data, size);
    qelt_fuzz::begin_output_capture(out, &stdout);
    qelt_fuzz::begin_output_capture(err, &stderr);
    Run run;
    try {
        run.status = qelt::run_driver();
    } catch (const std::bad_alloc&) {
        run.status = qelt::kExitOutOfMemory;
    }
    run.err = qelt_fuzz::end_capture(err);
    run.out = qelt_fuzz::end_capture(out);
    qelt_fuzz::end_capture(in);
    return run;
}

// The request's own index list, in wire order.
bool same_as_request_indices(const qelt::LodResponse& response, const uint8_t* data, size_t size) {
    size_t n = response.indices.size();
    const uint8_t* indices = data + size - 4 * n;
    return std::memcmp(indices, response.indices.data(), 4 * n) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxRunBytes)
        return 0;
    Run run = run_tool_on(data, size);
    const char* fault = qelt_fuzz::expected_fault(data, size);
    if (fault) {
        FUZZ_CHECK(run.status == 2 && run.out.empty(), std::string("expected: ") + fault);
        FUZZ_CHECK(run.err == qelt_fuzz::diagnostic_line(fault), "printed: " + run.err + "expected: " + fault);
        return 0;
    }
    FUZZ_CHECK(run.status != qelt::kExitOutOfMemory, "out of memory on a small valid request");
    if (run.status == 2) {
        // The one refusal a valid request can get: a result the response
        // cannot carry, e.g. every triangle collapsed.
        FUZZ_CHECK(run.out.empty(), "output after a failure");
        FUZZ_CHECK(run.err == qelt_fuzz::diagnostic_line("simplifier returned an invalid bounded result"),
                   "printed: " + run.err);
        return 0;
    }
    FUZZ_CHECK(run.status == 0 && run.err.empty(), "status " + std::to_string(run.status) + ": " + run.err);

    qelt_fuzz::Header h = qelt_fuzz::read_header(data);
    qelt::LodResponse response;
    const char* bad = qelt::decode_response(reinterpret_cast<const unsigned char*>(run.out.data()),
                                            run.out.size(), h.vertex_count, h.index_count, response);
    FUZZ_CHECK(bad == nullptr, bad ? bad : "");
    FUZZ_CHECK(std::isfinite(response.result_error) && response.result_error >= 0.0f, "error");
    if (h.target_index_count == h.index_count) {
        FUZZ_CHECK(response.indices.size() == h.index_count && same_as_request_indices(response, data, size),
                   "target = index count changed the list");
        FUZZ_CHECK(response.result_error == 0.0f, "target = index count gave an error above 0");
    }

    // Each call gets a fresh simplifier instance: nothing may carry over.
    Run again = run_tool_on(data, size);
    FUZZ_CHECK(again.status == 0 && again.out == run.out && again.err.empty(), "second run differs");
    return 0;
}

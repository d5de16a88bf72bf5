#include "simplify/simplify_request.h"

#include <type_traits>

#include "protocol/diagnostics.h"
#include "protocol/response_bounds.h"
#include "tool/report_failure.h"

namespace qelt {

static_assert(std::is_same<unsigned int, uint32_t>::value, "the simplifier's indices are the wire's u32");

bool result_is_bounded(size_t result_index_count, float result_error, size_t index_count) {
    return response_bounds_ok(result_index_count, index_count, result_error);
}

bool simplify_request(const LodRequest& header, SimplifierSession& session, SimplifiedIndices& result) {
    float error = 0.0f;
    size_t count = run_simplifier(session, header.target_index_count, header.target_error, header.options, &error);
    if (!result_is_bounded(count, error, header.index_count)) {
        report_failure(kInvalidResult);
        return false;
    }
    result.indices = session.destination;
    result.index_count = count;
    result.error = error;
    return true;
}

}  // namespace qelt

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

bool simplify_request_update(const LodRequest& header, SimplifierSession& session, SimplifiedIndices& result,
                             std::vector<uint32_t>& vertices) {
    float error = 0.0f;
    size_t count =
        run_simplifier_update(session, header.target_index_count, header.target_error, header.options, &error);
    if (!result_is_bounded(count, error, header.index_count)) {
        report_failure(kInvalidResult);
        return false;
    }
    const uint32_t* indices = session.destination;
    std::vector<unsigned char> used(header.vertex_count, 0);
    for (size_t i = 0; i < count; ++i) {
        // An index the request did not have would be an invalid result too.
        if (indices[i] >= header.vertex_count) {
            report_failure(kInvalidResult);
            return false;
        }
        used[indices[i]] = 1;
    }
    vertices.clear();
    size_t attribute_count = header.attribute_count;
    for (uint32_t v = 0; v < header.vertex_count; ++v) {
        if (!used[v])
            continue;
        bool finite = true;
        for (size_t k = 0; k < 3; ++k)
            finite = finite && is_finite_f32(session.positions[3 * size_t(v) + k]);
        for (size_t k = 0; k < attribute_count; ++k)
            finite = finite && is_finite_f32(session.attributes[attribute_count * v + k]);
        if (!finite) {
            report_failure(kInvalidResult);
            return false;
        }
        vertices.push_back(v);
    }
    result.indices = indices;
    result.index_count = count;
    result.error = error;
    return true;
}

}  // namespace qelt

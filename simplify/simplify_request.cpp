#include "simplify/simplify_request.h"

#include <algorithm>
#include <type_traits>

#include "protocol/diagnostics.h"
#include "protocol/response_bounds.h"
#include "protocol/update_format.h"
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

namespace {

// One call, or steps (update_format.h) when the request asks for them;
// false when a step's result is out of bounds.
bool run_update(const LodRequest& header, SimplifierSession& session, size_t& count, float& error) {
    unsigned int options = header.options & ~kOptionInSteps;
    bool in_steps = (header.options & kOptionInSteps) != 0;
    size_t target = header.target_index_count;
    count = header.index_count;
    error = 0.0f;
    // The last step may stop a few triangles short where the simplifier
    // found no more collapses at the positions it started from; from the
    // moved ones it may find them.
    int retries = in_steps ? 2 : 0;
    while (true) {
        size_t next = target;
        if (in_steps)
            next = std::max(target, size_t(double(count / 3) * kStepKeeps) * 3);
        float step_error = 0.0f;
        size_t reached = run_simplifier_update(session, count, next, std::max(0.0f, header.target_error - error),
                                               options, &step_error);
        if (!result_is_bounded(reached, step_error, count))
            return false;
        error += step_error;
        // Done at the target, or where a step stops short of its own (the
        // error limit, or nothing left that may collapse).
        bool done = reached <= target || reached == count || (next > target && reached > next) ||
                    (next <= target && retries-- == 0);
        count = reached;
        if (done)
            return true;
    }
}

}  // namespace

bool simplify_request_update(const LodRequest& header, SimplifierSession& session, SimplifiedIndices& result,
                             std::vector<uint32_t>& vertices) {
    size_t count = 0;
    float error = 0.0f;
    if (!run_update(header, session, count, error) || !result_is_bounded(count, error, header.index_count)) {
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

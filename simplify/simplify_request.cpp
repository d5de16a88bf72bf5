#include "simplify/simplify_request.h"

#include "meshopt/qelt_meshopt.h"
#include "protocol/response_bounds.h"
#include "tool/report_failure.h"

namespace qelt {

bool result_is_bounded(size_t result_index_count, float result_error, size_t index_count) {
    return response_bounds_ok(result_index_count, index_count, result_error);
}

bool simplify_request(const LodRequest& request, LodOutcome& outcome) {
    size_t index_count = request.index_count;
    size_t attribute_count = request.attribute_count;
    outcome.destination.assign(index_count, 0u);
    outcome.result_error = 0.0f;

    outcome.result_index_count = meshopt_simplifyWithAttributes(
        outcome.destination.data(), request.indices.data(), index_count,
        request.positions.data(), request.vertex_count, 3 * sizeof(float),
        request.attributes.data(), attribute_count * sizeof(float),
        request.attribute_weights.data(), attribute_count,
        nullptr, request.target_index_count, request.target_error, request.options,
        &outcome.result_error);

    if (!result_is_bounded(outcome.result_index_count, outcome.result_error, index_count)) {
        report_failure("simplifier returned an invalid bounded result");
        return false;
    }
    return true;
}

}  // namespace qelt

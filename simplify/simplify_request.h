// The simplification stage: one call into the simplifier on the arrays the
// decoder wrote into the session, and the acceptance test on what it
// returns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "meshopt/simplifier_session.h"
#include "protocol/lod_format.h"

namespace qelt {

// What an accepted call returned; indices point into the session.
struct SimplifiedIndices {
    const uint32_t* indices = nullptr;
    size_t index_count = 0;
    float error = 0.0f;
};

// Simplifies the request whose counts and settings header holds and whose
// arrays session holds. Returns false, after reporting "simplifier returned
// an invalid bounded result", when the count or error that came back is
// outside what the response can carry. Throws std::bad_alloc when the
// simplifier runs out of memory.
bool simplify_request(const LodRequest& header, SimplifierSession& session, SimplifiedIndices& result);

// The same with meshopt_simplifyWithUpdate (run_simplifier_update): the
// result as simplify_request's, and vertices set to the vertices its
// indices use, ascending. Also reports "simplifier returned an invalid
// bounded result", and returns false, when a moved position or attribute
// of one of those vertices is not finite.
bool simplify_request_update(const LodRequest& header, SimplifierSession& session, SimplifiedIndices& result,
                             std::vector<uint32_t>& vertices);

// The acceptance test alone: 3 <= count <= index_count, count a multiple of
// 3, error finite and not below 0.
bool result_is_bounded(size_t result_index_count, float result_error, size_t index_count);

}  // namespace qelt

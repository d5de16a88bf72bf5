// The simplification stage: one call into the simplifier and the acceptance
// test on what it returns.
#pragma once

#include "protocol/lod_format.h"

namespace qelt {

// Simplifies request into outcome. Returns false, after reporting
// "simplifier returned an invalid bounded result", when the count or error
// that came back is outside what the response can carry.
bool simplify_request(const LodRequest& request, LodOutcome& outcome);

// The acceptance test alone: 3 <= count <= index_count, count a multiple of
// 3, error finite and not below 0.
bool result_is_bounded(size_t result_index_count, float result_error, size_t index_count);

}  // namespace qelt

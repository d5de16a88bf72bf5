// The one function the tool takes from meshoptimizer, declared with the
// library's own parameter list. Whichever backend is linked (the native
// library or its translated build) provides it.
#pragma once

#include <cstddef>

extern "C" size_t meshopt_simplifyWithAttributes(
    unsigned int* destination, const unsigned int* indices, size_t index_count,
    const float* vertex_positions, size_t vertex_count, size_t vertex_positions_stride,
    const float* vertex_attributes, size_t vertex_attributes_stride,
    const float* attribute_weights, size_t attribute_count,
    const unsigned char* vertex_lock, size_t target_index_count, float target_error,
    unsigned int options, float* result_error);

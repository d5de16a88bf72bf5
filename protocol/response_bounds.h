// The bounds a response must meet, checked by the tool before it writes one
// and by a client when it reads one.
#pragma once

#include <cstddef>

#include "protocol/lod_format.h"

namespace qelt {

// 3 <= count <= index_count, count a multiple of 3, error finite and not
// below 0.
inline bool response_bounds_ok(size_t count, size_t index_count, float error) {
    return count >= 3 && count <= index_count && count % 3 == 0 && is_finite_f32(error) && error >= 0.0f;
}

}  // namespace qelt

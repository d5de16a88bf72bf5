/*
 * Tests a request's header fields alone, without looking at its arrays.
 */
#include "protocol/request_limits.h"

namespace qelt {

// A NaN target error fails is_finite_f32. The mask leaves only forbidden bits: with the default
// 0x41, options 0x21 leaves 0x20 and is refused.
bool request_limits_valid(const LodRequest& r, uint32_t allowed_options) {
    return r.vertex_count >= kMinVertexCount && r.vertex_count <= kMaxVertexCount &&
           r.index_count >= kMinIndexCount && r.index_count <= kMaxIndexCount &&
           r.attribute_count >= kMinAttributeCount && r.attribute_count <= kMaxAttributeCount &&
           r.target_index_count >= kMinIndexCount && r.target_index_count <= r.index_count &&
           is_finite_f32(r.target_error) && r.target_error >= 0.0f && r.target_error <= 1.0f &&
           r.index_count % 3 == 0 && r.target_index_count % 3 == 0 &&
           (r.options & ~allowed_options) == 0;
}

}  // namespace qelt

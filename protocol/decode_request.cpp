#include "protocol/decode_request.h"

#include <cstdint>
#include <cstring>

#include "protocol/request_limits.h"
#include "protocol/wire.h"
#include "tool/report_failure.h"

namespace qelt {

namespace {

constexpr size_t kMaxElementCount = (size_t(1) << 62) - 1;

bool fail(const char* message) {
    report_failure(message);
    return false;
}

// Adds 4 * count to expected; false when count or the sum leaves size_t.
bool add_array_bytes(size_t& expected, size_t count) {
    if (count > kMaxElementCount)
        return false;
    size_t bytes = count * 4;
    if (expected + bytes < expected)
        return false;
    expected += bytes;
    return true;
}

// Copies count floats from src; returns the index of the first non-finite
// value, or count when all are finite. Every value is stored before it is
// tested, as in a plain copy-then-check loop.
size_t copy_finite_f32(float* dst, const unsigned char* src, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        dst[i] = load_f32(src + 4 * i);
        if (!is_finite_f32(dst[i]))
            return i;
    }
    return count;
}

}  // namespace

bool decode_request(const unsigned char* bytes, size_t length, LodRequest& request) {
    if (length < kHeaderBytes || std::memcmp(bytes, kMagic, kMagicBytes) != 0)
        return fail("request header is invalid");

    uint32_t version = load_u32(bytes + 8);
    request.vertex_count = load_u32(bytes + 12);
    request.index_count = load_u32(bytes + 16);
    request.attribute_count = load_u32(bytes + 20);
    request.target_index_count = load_u32(bytes + 24);
    request.options = load_u32(bytes + 28);
    request.target_error = load_f32(bytes + 32);
    if (version != kFormatVersion || !request_limits_valid(request))
        return fail("request limits or simplification settings are invalid");

    size_t vertex_count = request.vertex_count;
    size_t attribute_count = request.attribute_count;
    size_t position_count = 3 * vertex_count;
    size_t attribute_value_count = vertex_count * attribute_count;
    size_t index_count = request.index_count;

    size_t expected = kHeaderBytes;
    if (!add_array_bytes(expected, position_count) ||
        !add_array_bytes(expected, attribute_value_count) ||
        !add_array_bytes(expected, attribute_count) ||
        !add_array_bytes(expected, index_count))
        return fail("request size overflows the host address space");
    if (length != expected)
        return fail("request length is not canonical");

    request.positions.assign(position_count, 0.0f);
    request.attributes.assign(attribute_value_count, 0.0f);
    request.attribute_weights.assign(attribute_count, 0.0f);
    request.indices.assign(index_count, 0u);

    const unsigned char* cursor = bytes + kHeaderBytes;
    if (copy_finite_f32(request.positions.data(), cursor, position_count) != position_count)
        return fail("positions must be finite");
    cursor += 4 * position_count;

    if (copy_finite_f32(request.attributes.data(), cursor, attribute_value_count) != attribute_value_count)
        return fail("attributes must be finite");
    cursor += 4 * attribute_value_count;

    bool any_positive_weight = false;
    for (size_t i = 0; i < attribute_count; ++i) {
        float weight = load_f32(cursor + 4 * i);
        request.attribute_weights[i] = weight;
        if (!is_finite_f32(weight) || weight < 0.0f)
            return fail("attribute weights must be finite and non-negative");
        any_positive_weight = any_positive_weight || weight > 0.0f;
    }
    if (!any_positive_weight)
        return fail("at least one attribute weight is required");
    cursor += 4 * attribute_count;

    uint32_t* indices = request.indices.data();
    for (size_t i = 0; i < index_count; ++i) {
        indices[i] = load_u32(cursor + 4 * i);
        if (indices[i] >= request.vertex_count)
            return fail("an index exceeds the vertex count");
    }
    return true;
}

}  // namespace qelt

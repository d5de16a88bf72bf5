/*
 * Packs a LodRequest into the tool's wire bytes, names the message the tool would answer it with,
 * and unpacks the reply into a LodResponse. The functions share no state, and encoding refuses
 * nothing, so a caller who wants a fault found early has to ask request_fault. Integers and float
 * bits pass through one little-endian word form both ways, so the result does not depend on the
 * host's byte order.
 */
#include "protocol/lod_client.h"

#include <cstring>

#include "protocol/diagnostics.h"
#include "protocol/request_limits.h"
#include "protocol/response_bounds.h"
#include "protocol/wire.h"

namespace qelt {

namespace {

// Moves out past the four bytes it writes without a bounds check, so the buffer must be sized
// beforehand.
void put_u32(unsigned char*& out, uint32_t value) {
    out[0] = static_cast<unsigned char>(value);
    out[1] = static_cast<unsigned char>(value >> 8);
    out[2] = static_cast<unsigned char>(value >> 16);
    out[3] = static_cast<unsigned char>(value >> 24);
    out += 4;
}

template <typename T>
void put_array(unsigned char*& out, const std::vector<T>& values) {
    for (T value : values) {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof(bits));
        put_u32(out, bits);
    }
}

}  // namespace

void encode_request(const LodRequest& request, std::vector<unsigned char>& bytes) {
    size_t values = request.positions.size() + request.attributes.size() +
                    request.attribute_weights.size() + request.indices.size();
    // Sized from the arrays, not the header counts, so the unchecked writes below fill it exactly:
    // 3 vertices, 1 attribute and 3 indices give 9 + 3 + 1 + 3 = 16 values, hence 36 + 64 = 100
    // bytes.
    bytes.resize(kHeaderBytes + 4 * values);
    unsigned char* out = bytes.data();
    std::memcpy(out, kMagic, kMagicBytes);
    out += kMagicBytes;
    put_u32(out, kFormatVersion);
    put_u32(out, request.vertex_count);
    put_u32(out, request.index_count);
    put_u32(out, request.attribute_count);
    put_u32(out, request.target_index_count);
    put_u32(out, request.options);
    put_u32(out, f32_bits(request.target_error));
    put_array(out, request.positions);
    put_array(out, request.attributes);
    put_array(out, request.attribute_weights);
    put_array(out, request.indices);
}

// The first failing check decides the message, so the checks keep the order of the constants in
// diagnostics.h.
const char* request_fault(const LodRequest& r, uint32_t allowed_options) {
    if (!request_limits_valid(r, allowed_options))
        return kLimitsInvalid;
    // The limits passed above bound these products: at most 3000000 positions and 32000000
    // attributes.
    size_t vertex_count = r.vertex_count;
    if (r.positions.size() != 3 * vertex_count ||
        r.attributes.size() != vertex_count * r.attribute_count ||
        r.attribute_weights.size() != r.attribute_count || r.indices.size() != r.index_count)
        return kLengthNotCanonical;
    for (float value : r.positions)
        if (!is_finite_f32(value))
            return kPositionsNotFinite;
    for (float value : r.attributes)
        if (!is_finite_f32(value))
            return kAttributesNotFinite;
    bool any_positive_weight = false;
    for (float weight : r.attribute_weights) {
        if (!is_finite_f32(weight) || weight < 0.0f)
            return kWeightsInvalid;
        any_positive_weight = any_positive_weight || weight > 0.0f;
    }
    // Known only after the whole loop, so an invalid weight anywhere is reported before a missing
    // positive one.
    if (!any_positive_weight)
        return kNoWeight;
    for (uint32_t index : r.indices)
        if (index >= r.vertex_count)
            return kIndexOutOfRange;
    return nullptr;
}

const char* decode_response(const unsigned char* bytes, size_t length, uint32_t vertex_count,
                            uint32_t index_count, LodResponse& response) {
    if (length < kResponseHeaderBytes || std::memcmp(bytes, kMagic, kMagicBytes) != 0)
        return "response header is invalid";
    if (load_u32(bytes + 8) != kFormatVersion)
        return "response version is not supported";
    size_t count = load_u32(bytes + 12);
    float error = load_f32(bytes + 16);
    if (!response_bounds_ok(count, index_count, error))
        return "response count or error is out of bounds";
    // Comes before the resize and the loads, so neither trusts a count the bytes do not hold: 6
    // indices need 20 + 24 = 44 bytes.
    if (length != kResponseHeaderBytes + 4 * count)
        return "response length does not match its index count";
    response.result_error = error;
    response.indices.resize(count);
    for (size_t i = 0; i < count; ++i) {
        // Stored before it is checked, so response is already partly overwritten when this fault
        // is returned.
        response.indices[i] = load_u32(bytes + kResponseHeaderBytes + 4 * i);
        if (response.indices[i] >= vertex_count)
            return "response index exceeds the vertex count";
    }
    return nullptr;
}

}  // namespace qelt

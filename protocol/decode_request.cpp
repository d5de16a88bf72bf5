#include "protocol/decode_request.h"

#include <cstring>

#include "protocol/diagnostics.h"
#include "protocol/request_limits.h"
#include "protocol/update_format.h"
#include "protocol/wire.h"
#include "tool/report_failure.h"

namespace qelt {

namespace {

constexpr size_t kMaxElementCount = (size_t(1) << 62) - 1;
// Values are copied and tested a block at a time, so that the test has no
// early exit and vectorises; only a block holding a bad value is searched.
constexpr size_t kBlock = 256;
constexpr uint32_t kExponentBits = 0x7f800000u;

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

// Copies the 4-byte little-endian values src[begin..end) into dst; a plain
// block copy on a little-endian host.
template <typename T>
void copy_block(T* dst, const unsigned char* src, size_t begin, size_t end) {
    static_assert(sizeof(T) == 4, "4-byte wire values");
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::memcpy(dst + begin, src + 4 * begin, 4 * (end - begin));
#else
    for (size_t i = begin; i < end; ++i) {
        uint32_t bits = load_u32(src + 4 * i);
        std::memcpy(dst + i, &bits, 4);
    }
#endif
}

// Copies count floats from src; returns the index of the first non-finite
// value, or count when all are finite. Every value is stored before it is
// tested.
size_t copy_finite_f32(float* dst, const unsigned char* src, size_t count) {
    for (size_t begin = 0; begin < count; begin += kBlock) {
        size_t end = count - begin < kBlock ? count : begin + kBlock;
        copy_block(dst, src, begin, end);
        // Non-finite is an all-ones exponent; tested on the bits, which
        // vectorises where the float comparison does not.
        uint32_t non_finite = 0;
        for (size_t i = begin; i < end; ++i) {
            uint32_t bits;
            std::memcpy(&bits, dst + i, 4);
            non_finite |= (bits & kExponentBits) == kExponentBits;
        }
        if (non_finite) {
            for (size_t i = begin; i < end; ++i)
                if (!is_finite_f32(dst[i]))
                    return i;
        }
    }
    return count;
}

// Copies count indices from src; returns the index of the first one at or
// above vertex_count, or count when all are below it.
size_t copy_indices(uint32_t* dst, const unsigned char* src, size_t count, uint32_t vertex_count) {
    for (size_t begin = 0; begin < count; begin += kBlock) {
        size_t end = count - begin < kBlock ? count : begin + kBlock;
        copy_block(dst, src, begin, end);
        uint32_t at_or_above = 0;
        for (size_t i = begin; i < end; ++i)
            at_or_above |= dst[i] >= vertex_count;
        if (at_or_above) {
            for (size_t i = begin; i < end; ++i)
                if (dst[i] >= vertex_count)
                    return i;
        }
    }
    return count;
}

// Both tools' header check; update admits version 2.
bool decode_header(const unsigned char* bytes, size_t length, LodRequest& header, bool update,
                   bool& vertex_flags) {
    if (length < kHeaderBytes || std::memcmp(bytes, kMagic, kMagicBytes) != 0)
        return fail(kHeaderInvalid);

    uint32_t version = load_u32(bytes + 8);
    header.vertex_count = load_u32(bytes + 12);
    header.index_count = load_u32(bytes + 16);
    header.attribute_count = load_u32(bytes + 20);
    header.target_index_count = load_u32(bytes + 24);
    header.options = load_u32(bytes + 28);
    header.target_error = load_f32(bytes + 32);
    vertex_flags = update && version == kUpdateFormatVersion;
    if ((version != kFormatVersion && !vertex_flags) ||
        !request_limits_valid(header, vertex_flags ? kUpdateAllowedOptions : kAllowedOptions))
        return fail(kLimitsInvalid);

    size_t expected = kHeaderBytes;
    if (!add_array_bytes(expected, 3 * size_t(header.vertex_count)) ||
        !add_array_bytes(expected, size_t(header.vertex_count) * header.attribute_count) ||
        !add_array_bytes(expected, header.attribute_count) ||
        !add_array_bytes(expected, header.index_count))
        return fail(kSizeOverflow);
    if (vertex_flags)
        expected += vertex_flag_bytes(header.vertex_count);
    if (length != expected)
        return fail(kLengthNotCanonical);
    return true;
}

}  // namespace

bool decode_request_header(const unsigned char* bytes, size_t length, LodRequest& header) {
    bool vertex_flags = false;
    return decode_header(bytes, length, header, false, vertex_flags);
}

bool decode_update_request_header(const unsigned char* bytes, size_t length, LodRequest& header,
                                  bool& vertex_flags) {
    return decode_header(bytes, length, header, true, vertex_flags);
}

bool decode_request_arrays(const unsigned char* bytes, const LodRequest& header, const RequestArrays& arrays) {
    size_t position_count = 3 * size_t(header.vertex_count);
    size_t attribute_value_count = size_t(header.vertex_count) * header.attribute_count;
    size_t attribute_count = header.attribute_count;
    size_t index_count = header.index_count;

    const unsigned char* cursor = bytes + kHeaderBytes;
    if (copy_finite_f32(arrays.positions, cursor, position_count) != position_count)
        return fail(kPositionsNotFinite);
    cursor += 4 * position_count;

    if (copy_finite_f32(arrays.attributes, cursor, attribute_value_count) != attribute_value_count)
        return fail(kAttributesNotFinite);
    cursor += 4 * attribute_value_count;

    bool any_positive_weight = false;
    for (size_t i = 0; i < attribute_count; ++i) {
        float weight = load_f32(cursor + 4 * i);
        arrays.attribute_weights[i] = weight;
        if (!is_finite_f32(weight) || weight < 0.0f)
            return fail(kWeightsInvalid);
        any_positive_weight = any_positive_weight || weight > 0.0f;
    }
    if (!any_positive_weight)
        return fail(kNoWeight);
    cursor += 4 * attribute_count;

    if (copy_indices(arrays.indices, cursor, index_count, header.vertex_count) != index_count)
        return fail(kIndexOutOfRange);
    cursor += 4 * index_count;

    if (arrays.vertex_flags) {
        size_t vertex_count = header.vertex_count;
        bool bad = false;
        for (size_t i = 0; i < vertex_count; ++i) {
            arrays.vertex_flags[i] = cursor[i];
            bad = bad || cursor[i] > kVertexProtected;
        }
        for (size_t i = vertex_count; i < vertex_flag_bytes(vertex_count); ++i)
            bad = bad || cursor[i] != 0;
        if (bad)
            return fail(kVertexFlagsInvalid);
    }
    return true;
}

bool decode_request(const unsigned char* bytes, size_t length, LodRequest& request) {
    if (!decode_request_header(bytes, length, request))
        return false;
    request.positions.assign(3 * size_t(request.vertex_count), 0.0f);
    request.attributes.assign(size_t(request.vertex_count) * request.attribute_count, 0.0f);
    request.attribute_weights.assign(request.attribute_count, 0.0f);
    request.indices.assign(request.index_count, 0u);
    RequestArrays arrays = {request.positions.data(), request.attributes.data(), request.attribute_weights.data(),
                            request.indices.data()};
    return decode_request_arrays(bytes, request, arrays);
}

}  // namespace qelt

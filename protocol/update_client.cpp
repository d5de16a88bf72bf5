/*
 * Builds and checks version 2 requests by extending the version 1 functions of lod_client, and
 * decodes the update tool's longer reply. That reply is read front to back by one moving pointer:
 * indices, then the listed vertices, then their values. Each section is checked before the next is
 * read, so a fault can leave response and moved partly filled.
 */
#include "protocol/update_client.h"

#include <algorithm>
#include <cstring>

#include "protocol/diagnostics.h"
#include "protocol/response_bounds.h"
#include "protocol/update_format.h"
#include "protocol/wire.h"

namespace qelt {

void encode_update_request(const LodRequest& request, const std::vector<unsigned char>& vertex_flags,
                           std::vector<unsigned char>& bytes) {
    encode_request(request, bytes);
    size_t payload = bytes.size();
    // Byte 8 is the low byte of the little-endian version after the magic; the other three are
    // already zero.
    bytes[8] = static_cast<unsigned char>(kUpdateFormatVersion);
    // The zero fill is the padding: 5 flags take 8 bytes, the last 3 of them zero.
    bytes.resize(payload + vertex_flag_bytes(vertex_flags.size()), 0);
    std::copy(vertex_flags.begin(), vertex_flags.end(), bytes.begin() + payload);
}

const char* update_request_fault(const LodRequest& request, const std::vector<unsigned char>& vertex_flags) {
    if (const char* fault = request_fault(request, kUpdateAllowedOptions))
        return fault;
    if (vertex_flags.size() != request.vertex_count)
        return kLengthNotCanonical;
    for (unsigned char flag : vertex_flags)
        if (flag > kVertexProtected)
            return kVertexFlagsInvalid;
    return nullptr;
}

const char* decode_update_response(const unsigned char* bytes, size_t length, uint32_t vertex_count,
                                   uint32_t index_count, uint32_t attribute_count, LodResponse& response,
                                   MovedVertices& moved) {
    if (length < kUpdateResponseHeaderBytes || std::memcmp(bytes, kUpdateMagic, kMagicBytes) != 0)
        return "response header is invalid";
    if (load_u32(bytes + 8) != kFormatVersion)
        return "response version is not supported";
    size_t count = load_u32(bytes + 12);
    float error = load_f32(bytes + 16);
    size_t listed = load_u32(bytes + 20);
    // The listed vertices are distinct and each is used by some index, so there can be no more of
    // them than vertices or indices.
    if (!response_bounds_ok(count, index_count, error) || listed > vertex_count || listed > count)
        return "response count or error is out of bounds";
    // With 6 indices, 4 listed vertices and 2 attributes this is 24 + 4 * (6 + 4 * 6) = 144 bytes,
    // which keeps every load below within bounds.
    if (length != update_response_bytes(count, listed, attribute_count))
        return "response length does not match its counts";
    const unsigned char* at = bytes + kUpdateResponseHeaderBytes;
    response.result_error = error;
    response.indices.resize(count);
    for (size_t i = 0; i < count; ++i, at += 4)
        response.indices[i] = load_u32(at);
    moved.vertices.resize(listed);
    for (size_t i = 0; i < listed; ++i, at += 4) {
        moved.vertices[i] = load_u32(at);
        if (moved.vertices[i] >= vertex_count || (i > 0 && moved.vertices[i] <= moved.vertices[i - 1]))
            return "response vertices are not ascending within the vertex count";
    }
    // Equality with the listed vertices, already held below vertex_count, also proves that each
    // index is in range, so the index loop needs no check of its own.
    std::vector<uint32_t> used = response.indices;
    std::sort(used.begin(), used.end());
    used.erase(std::unique(used.begin(), used.end()), used.end());
    if (used != moved.vertices)
        return "response vertices are not the ones its indices use";
    moved.values.resize(listed * (3 + size_t(attribute_count)));
    for (size_t i = 0; i < moved.values.size(); ++i, at += 4) {
        moved.values[i] = load_f32(at);
        if (!is_finite_f32(moved.values[i]))
            return "response values must be finite";
    }
    return nullptr;
}

}  // namespace qelt

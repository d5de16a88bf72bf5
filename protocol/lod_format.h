// The LOD exchange format: constants shared by the request decoder, the
// response encoder and any client that speaks to the tool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qelt {

// Both messages open with these 8 raw bytes (no terminator).
constexpr unsigned char kMagic[8] = {'Q', 'E', 'L', 'T', 'L', 'O', 'D', '1'};
constexpr size_t kMagicBytes = sizeof(kMagic);
constexpr uint32_t kFormatVersion = 1;

// Request header: magic, version, V, I, A, T, options, target_error.
constexpr size_t kHeaderBytes = 36;
// Response header: magic, version, N, result_error.
constexpr size_t kResponseHeaderBytes = 20;

constexpr uint32_t kMinVertexCount = 3;
constexpr uint32_t kMaxVertexCount = 1000000;
constexpr uint32_t kMinIndexCount = 3;
constexpr uint32_t kMaxIndexCount = 6000000;
constexpr uint32_t kMinAttributeCount = 1;
constexpr uint32_t kMaxAttributeCount = 32;

// Option bits passed to the simplifier unchanged.
constexpr uint32_t kOptionLockBorder = 0x1;
constexpr uint32_t kOptionRegularizeLight = 0x40;
constexpr uint32_t kAllowedOptions = kOptionLockBorder | kOptionRegularizeLight;

// Largest magnitude of a finite single-precision value.
constexpr float kMaxFiniteFloat = 3.4028235e38f;

// The decoded request. The arrays own copies of the payload; they never
// point into the input bytes.
struct LodRequest {
    uint32_t vertex_count = 0;
    uint32_t index_count = 0;
    uint32_t attribute_count = 0;
    uint32_t target_index_count = 0;
    uint32_t options = 0;
    float target_error = 0.0f;
    std::vector<float> positions;          // 3 per vertex
    std::vector<float> attributes;         // attribute_count per vertex, vertex-major
    std::vector<float> attribute_weights;  // one per attribute
    std::vector<uint32_t> indices;         // one per index
};

// The accepted simplifier result: the first result_index_count entries of
// destination are the simplified triangle list.
struct LodOutcome {
    std::vector<uint32_t> destination;
    size_t result_index_count = 0;
    float result_error = 0.0f;
};

// True when |value| is at most the largest finite float: NaN and both
// infinities fail, subnormals pass.
inline bool is_finite_f32(float value) {
    float magnitude = value < 0.0f ? -value : value;
    return magnitude <= kMaxFiniteFloat;
}

}  // namespace qelt

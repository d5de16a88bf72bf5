// The largest valid request under process memory limits (RLIMIT_DATA):
// wherever the memory runs out, while reading and decoding or inside the
// simplifier, the run ends with status 3 and writes nothing at all.
#include <gtest/gtest.h>

#include <cstring>

#include "tool_support.h"

namespace {

using Bytes = std::vector<unsigned char>;
using qelt_test::ProcessOptions;
using qelt_test::run_process;

constexpr uint32_t kColumns = 1000;  // a 1000 x 1000 vertex grid
constexpr uint32_t kVertices = kColumns * kColumns;
constexpr uint32_t kIndices = 6000000;
constexpr uint32_t kAttributes = 32;

void put_u32(unsigned char*& out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        *out++ = static_cast<unsigned char>(value >> (8 * i));
}

void put_f32(unsigned char*& out, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    put_u32(out, bits);
}

// The largest request the format allows (about 156 MiB), written straight
// into its bytes: a wavy grid whose cells are listed over and over until
// there are 6,000,000 indices, with 32 attributes per vertex. With
// bad_last_index the last index is V, so that the request fails the
// decoder's final check.
Bytes largest_request(bool bad_last_index) {
    Bytes bytes(36 + 4 * (size_t(3) * kVertices + size_t(kVertices) * kAttributes + kAttributes + kIndices));
    unsigned char* out = bytes.data();
    std::memcpy(out, qelt::kMagic, qelt::kMagicBytes);
    out += qelt::kMagicBytes;
    for (uint32_t field : {1u, kVertices, kIndices, kAttributes, kIndices / 10, 0x41u})
        put_u32(out, field);
    put_f32(out, 0.01f);
    for (uint32_t v = 0; v < kVertices; ++v) {
        uint32_t x = v % kColumns, y = v / kColumns;
        put_f32(out, float(x) / (kColumns - 1));
        put_f32(out, float(y) / (kColumns - 1));
        put_f32(out, float((x * 7 + y * 13) % 17) / 1700.0f);
    }
    for (uint32_t v = 0; v < kVertices; ++v)
        for (uint32_t a = 0; a < kAttributes; ++a)
            put_f32(out, float((v * (a + 3)) % 101) / 101.0f);
    for (uint32_t a = 0; a < kAttributes; ++a)
        put_f32(out, 1.0f);
    constexpr uint32_t cells = (kColumns - 1) * (kColumns - 1);
    for (uint32_t k = 0, cell = 0; k < kIndices; k += 6, cell = (cell + 1) % cells) {
        uint32_t v = (cell / (kColumns - 1)) * kColumns + cell % (kColumns - 1);
        for (uint32_t index : {v, v + 1, v + kColumns, v + 1, v + kColumns + 1, v + kColumns})
            put_u32(out, index);
    }
    if (bad_last_index) {
        out -= 4;
        put_u32(out, kVertices);
    }
    return bytes;
}

const Bytes& largest_valid() {
    static const Bytes bytes = largest_request(false);
    return bytes;
}

// The same bytes with the last index equal to V: refused by the decoder's
// final check, so this run passes every allocation of reading and decoding.
const Bytes& largest_with_bad_last_index() {
    static const Bytes bytes = largest_request(true);
    return bytes;
}

qelt_test::ProcessResult run_limited(const Bytes& input, size_t limit_mib) {
    ProcessOptions options;
    options.data_limit_bytes = limit_mib << 20;
    return run_process(QELT_TOOL_PATH, input, options);
}

void expect_silent_out_of_memory(const qelt_test::ProcessResult& result) {
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.out.size(), 0u);
    EXPECT_EQ(result.err, "");
}

TEST(MemoryLimit, RequestThatCannotBeHeldIsSilentStatus3) {
    SKIP_UNDER_SANITIZERS();
    // Less than the request's own bytes: the tool runs out while reading,
    // before the decoder could even look at the last index.
    expect_silent_out_of_memory(run_limited(largest_with_bad_last_index(), 128));
    expect_silent_out_of_memory(run_limited(largest_valid(), 128));
}

TEST(MemoryLimit, SimplifierOutOfMemoryIsSilentStatus3) {
    SKIP_UNDER_SANITIZERS();
    // Reading (at most 384 MiB at a time) and decoding (another 156 MiB)
    // fit in this limit, as the refused twin shows, and so does the 23 MiB
    // destination; the simplifier's own copy of the arrays and its working
    // memory (the whole run needs about 1.3 GiB) do not.
    constexpr size_t kLimitMiB = 640;
    EXPECT_REPORTED(run_limited(largest_with_bad_last_index(), kLimitMiB), "an index exceeds the vertex count");
    expect_silent_out_of_memory(run_limited(largest_valid(), kLimitMiB));
}

}  // namespace

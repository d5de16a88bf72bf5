// The request decoder: each check, its message and the order of the checks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "protocol/decode_request.h"
#include "support/meshes.h"

namespace {

using Bytes = std::vector<unsigned char>;
using qelt::LodRequest;

// Builds a valid request, damages it in a chosen way, encodes it and checks which diagnostic the
// decoder prints. Values are damaged in the LodRequest before encoding, header words and length in
// the bytes afterwards, so a header can disagree with the data behind it. Rows with several faults
// pin the order: limits before length, length before values, then positions, attributes, weights
// and indices. The last two tests look at the decoded request itself. The offsets here are byte
// positions of 4-byte header words, the last ending at byte 36, so 35 bytes are one too few.
constexpr size_t kVertexCountAt = 12, kIndexCountAt = 16, kAttributeCountAt = 20, kTargetAt = 24,
                 kOptionsAt = 28, kErrorAt = 32;

// Stores the low byte first whatever the host's byte order: 0x80000041 becomes 41 00 00 80. The
// four bytes must already exist in b, as nothing here grows it or checks the range.
void set_u32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}
// Copies the bit pattern instead of converting the number, so NaN, the infinities and -0 reach the
// header exactly as given.
void set_f32(Bytes& b, size_t at, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    set_u32(b, at, bits);
}

// Decodes and returns the diagnostic line ("" when accepted).
std::string decode(const Bytes& bytes, LodRequest& request) {
    // The capture has to be ended by GetCapturedStderr before another can begin, so nothing may
    // return between the two calls.
    testing::internal::CaptureStderr();
    bool ok = decode_request(bytes.data(), bytes.size(), request);
    std::string err = testing::internal::GetCapturedStderr();
    // Ties the return value to the output: a refusal must print something and an acceptance
    // nothing. Callers can therefore compare the text alone.
    EXPECT_EQ(ok, err.empty()) << err;
    return err;
}

std::string line(const char* message) {
    return std::string("qelt-character-lod: ") + message + "\n";
}

// Compared letter for letter with the tool's output. Many different faults share kLimits, so such
// a row proves which group of checks refused the request, not which single check.
const char* kHeader = "request header is invalid";
const char* kLimits = "request limits or simplification settings are invalid";
const char* kLength = "request length is not canonical";
const char* kPositions = "positions must be finite";
const char* kAttributes = "attributes must be finite";
const char* kWeights = "attribute weights must be finite and non-negative";
const char* kNoWeight = "at least one attribute weight is required";
const char* kIndex = "an index exceeds the vertex count";

// The base fixture: a 2x2-cell grid, 9 vertices, 24 indices, 2 attributes.
LodRequest base() {
    // The numbers in the table rest on this size: with V = 9 the index 8 is the last valid one and
    // 9 the first bad one, and with I = 24 the target 27 is I + 3.
    return qelt_test::grid_request(2, 2, 2);
}

// Either edit may be nullptr, which makes an empty std::function that the test skips. When both
// are given, both run.
struct Case {
    const char* name;
    std::function<void(LodRequest&)> edit_request;  // applied before encoding
    std::function<void(Bytes&)> edit_bytes;         // applied after encoding
    const char* message;                            // nullptr: accepted
};

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

std::vector<Case> cases() {
    // The returned closure copies at and v, since it runs long after this call has ended.
    auto header = [](size_t at, uint32_t v) { return [=](Bytes& b) { set_u32(b, at, v); }; };
    auto header_f = [](size_t at, float v) { return [=](Bytes& b) { set_f32(b, at, v); }; };
    auto request = [](std::function<void(LodRequest&)> f) { return f; };
    std::vector<Case> c = {
        {"valid", nullptr, nullptr, nullptr},
        {"empty input", nullptr, [](Bytes& b) { b.clear(); }, kHeader},
        {"35 bytes", nullptr, [](Bytes& b) { b.resize(35); }, kHeader},
        {"wrong magic", nullptr, [](Bytes& b) { b[7] = '2'; }, kHeader},
        {"magic alone is not a header", nullptr, [](Bytes& b) { b.resize(8); }, kHeader},
        {"version 2", nullptr, header(8, 2), kLimits},
        {"version 0", nullptr, header(8, 0), kLimits},
        {"V = 2", nullptr, header(kVertexCountAt, 2), kLimits},
        {"V = 1000001", nullptr, header(kVertexCountAt, 1000001), kLimits},
        {"I = 6000003", nullptr, header(kIndexCountAt, 6000003), kLimits},
        {"I = 4", nullptr, [](Bytes& b) { set_u32(b, kIndexCountAt, 4); set_u32(b, kTargetAt, 3); }, kLimits},
        {"I = 0", nullptr, header(kIndexCountAt, 0), kLimits},
        {"A = 0", nullptr, header(kAttributeCountAt, 0), kLimits},
        {"A = 33", nullptr, header(kAttributeCountAt, 33), kLimits},
        {"T = 0", nullptr, header(kTargetAt, 0), kLimits},
        {"T = I + 3", nullptr, header(kTargetAt, 27), kLimits},
        {"T not a multiple of 3", nullptr, header(kTargetAt, 10), kLimits},
        {"options 0x2", nullptr, header(kOptionsAt, 0x2), kLimits},
        {"options 0x4", nullptr, header(kOptionsAt, 0x4), kLimits},
        {"options 0x8", nullptr, header(kOptionsAt, 0x8), kLimits},
        {"options 0x10", nullptr, header(kOptionsAt, 0x10), kLimits},
        {"options 0x20", nullptr, header(kOptionsAt, 0x20), kLimits},
        {"options 0x80", nullptr, header(kOptionsAt, 0x80), kLimits},
        {"options 0x80000041", nullptr, header(kOptionsAt, 0x80000041u), kLimits},
        {"options 0x1", nullptr, header(kOptionsAt, 0x1), nullptr},
        {"options 0x40", nullptr, header(kOptionsAt, 0x40), nullptr},
        {"options 0x41", nullptr, header(kOptionsAt, 0x41), nullptr},
        {"error 1.0000001", nullptr, header_f(kErrorAt, 1.0000001f), kLimits},
        {"error NaN", nullptr, header_f(kErrorAt, kNaN), kLimits},
        {"error +inf", nullptr, header_f(kErrorAt, kInf), kLimits},
        {"error -inf", nullptr, header_f(kErrorAt, -kInf), kLimits},
        {"error -1e-30", nullptr, header_f(kErrorAt, -1e-30f), kLimits},
        {"error 0", nullptr, header_f(kErrorAt, 0.0f), nullptr},
        {"error -0", nullptr, header_f(kErrorAt, -0.0f), nullptr},
        {"error 1", nullptr, header_f(kErrorAt, 1.0f), nullptr},
        {"T = I", nullptr, header(kTargetAt, 24), nullptr},
        {"T = 3", nullptr, header(kTargetAt, 3), nullptr},
        {"one byte short", nullptr, [](Bytes& b) { b.pop_back(); }, kLength},
        {"one byte long", nullptr, [](Bytes& b) { b.push_back(0); }, kLength},
        {"length checked before any value",
         request([](LodRequest& r) { r.positions[0] = kNaN; r.attribute_weights[0] = -1; }),
         [](Bytes& b) { b.push_back(0); }, kLength},
        {"NaN in the last position, attribute NaN too",
         request([](LodRequest& r) { r.positions.back() = kNaN; r.attributes[0] = kNaN; }), nullptr, kPositions},
        {"-inf position", request([](LodRequest& r) { r.positions[4] = -kInf; }), nullptr, kPositions},
        {"largest finite and subnormal values pass",
         request([](LodRequest& r) { r.positions[1] = 3.4028235e38f; r.attributes[1] = -3.4028235e38f;
                                     // 1e-45f rounds to the smallest subnormal float, not to zero,
                                     // and 3.4028235e38f is the largest finite one. A finiteness
                                     // check must let both ends through.
                                     r.positions[2] = 1e-45f; }),
         nullptr, nullptr},
        {"NaN attribute", request([](LodRequest& r) { r.attributes.back() = kNaN; }), nullptr, kAttributes},
        {"+inf attribute, bad weight too",
         request([](LodRequest& r) { r.attributes[3] = kInf; r.attribute_weights[0] = -1; }), nullptr, kAttributes},
        {"weights (0, -1)", request([](LodRequest& r) { r.attribute_weights = {0, -1}; }), nullptr, kWeights},
        {"weight NaN", request([](LodRequest& r) { r.attribute_weights = {1, kNaN}; }), nullptr, kWeights},
        {"weight inf", request([](LodRequest& r) { r.attribute_weights = {kInf, 1}; }), nullptr, kWeights},
        {"negative weight before a bad index",
         request([](LodRequest& r) { r.attribute_weights = {1, -0.5f}; r.indices[0] = 9; }), nullptr, kWeights},
        {"weights (0, -0)", request([](LodRequest& r) { r.attribute_weights = {0.0f, -0.0f}; }), nullptr, kNoWeight},
        {"weights (0, 0.5)", request([](LodRequest& r) { r.attribute_weights = {0.0f, 0.5f}; }), nullptr, nullptr},
        {"index equal to V", request([](LodRequest& r) { r.indices.back() = 9; }), nullptr, kIndex},
        {"index 0xFFFFFFFF", request([](LodRequest& r) { r.indices[5] = 0xFFFFFFFFu; }), nullptr, kIndex},
        {"index V - 1, degenerate and repeated triangles",
         request([](LodRequest& r) {
             // Two equal corners make the first triangle degenerate. They use 8, the highest index
             // that 9 vertices allow.
             r.indices[0] = 8; r.indices[1] = 8;
             // Writes the second triangle (indices 3 to 5) over the third (6 to 8), so it occurs
             // twice. The source ends where the destination begins, so the copy does not overlap.
             std::copy(r.indices.begin() + 3, r.indices.begin() + 6, r.indices.begin() + 6);
         }),
         nullptr, nullptr},
    };
    return c;
}

// Every row starts from a fresh base request and a fresh result, so no edit carries over into the
// next row.
TEST(DecodeRequest, EachCheckReportsItsMessageInOrder) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        LodRequest source = base();
        if (c.edit_request)
            c.edit_request(source);
        // Encoding has to stand between the two edits: it turns the edited request into bytes, and
        // only then is there a header to patch or a length to change.
        Bytes bytes = qelt_test::encode(source);
        if (c.edit_bytes)
            c.edit_bytes(bytes);
        LodRequest decoded;
        std::string err = decode(bytes, decoded);
        // The whole output is compared, so a second diagnostic after the expected one fails the
        // row too.
        EXPECT_EQ(err, c.message ? line(c.message) : "");
    }
}

// The counts are within the limits but no data follows, so the decoder must stop at the length
// check before it sizes a vector. Trusting the header would mean 1000000 * 32 * 4 = 128 MB for the
// attributes alone.
TEST(DecodeRequest, HeaderOfTheLargestRequestAllocatesNothing) {
    Bytes bytes = qelt_test::encode(base());
    bytes.resize(qelt::kHeaderBytes);
    set_u32(bytes, kVertexCountAt, 1000000);
    set_u32(bytes, kIndexCountAt, 6000000);
    set_u32(bytes, kAttributeCountAt, 32);
    set_u32(bytes, kTargetAt, 6000000);
    LodRequest decoded;
    EXPECT_EQ(decode(bytes, decoded), line(kLength));
    // Capacity is summed instead of size, because a vector that was filled and then cleared would
    // still hold its memory.
    EXPECT_EQ(decoded.positions.capacity() + decoded.attributes.capacity() +
                  decoded.attribute_weights.capacity() + decoded.indices.capacity(),
              0u);
}

TEST(DecodeRequest, ValidRequestDecodesCompletely) {
    LodRequest source = qelt_test::grid_request(3, 2, 3);
    source.target_index_count = 12;
    source.options = 0x41;
    source.target_error = 0.25f;
    // One weight for each of the three attributes. The zero is accepted because another weight is
    // positive.
    source.attribute_weights = {0.5f, 0.0f, 2.0f};
    // Negative zero compares equal to zero, so only the bytewise comparison below notices if its
    // sign is lost.
    source.positions[0] = -0.0f;
    Bytes bytes = qelt_test::encode(source);

    LodRequest decoded;
    ASSERT_EQ(decode(bytes, decoded), "");
    EXPECT_EQ(decoded.vertex_count, source.vertex_count);
    EXPECT_EQ(decoded.index_count, source.index_count);
    EXPECT_EQ(decoded.attribute_count, 3u);
    EXPECT_EQ(decoded.target_index_count, 12u);
    EXPECT_EQ(decoded.options, 0x41u);
    EXPECT_EQ(decoded.target_error, 0.25f);
    // Must hold before the memcmp, which reads as many floats from the decoded positions as the
    // source has.
    ASSERT_EQ(decoded.positions.size(), source.positions.size());
    EXPECT_EQ(std::memcmp(decoded.positions.data(), source.positions.data(), 4 * source.positions.size()), 0);
    EXPECT_EQ(decoded.attributes, source.attributes);
    EXPECT_EQ(decoded.attribute_weights, source.attribute_weights);
    EXPECT_EQ(decoded.indices, source.indices);
}

}  // namespace

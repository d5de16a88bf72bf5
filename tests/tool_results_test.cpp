// Successful runs through the real binary, and the acceptance test on the
// simplifier's result through a build of the tool with a stand-in simplifier.
#include <gtest/gtest.h>

#include <cstring>

#include <unistd.h>

#include "tool_support.h"

namespace {

using Bytes = std::vector<unsigned char>;
using qelt_test::as_string;
using qelt_test::ProcessOptions;
using qelt_test::run_process;

TEST(ToolResults, SmallestRequestGivesTheSmallestResponse) {
    qelt_test::ProcessResult result = run_process(QELT_TOOL_PATH, qelt_test::encode(qelt_test::triangle_request()));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, as_string(qelt_test::response_bytes(0.0f, {0, 1, 2})));
    // A header of 20 bytes and three indices of 4.
    EXPECT_EQ(result.out.size(), 32u);
}

// With nothing to remove, the reported error must be exactly 0, even though the request allows
// 1.0, and the order of the indices must survive.
TEST(ToolResults, TargetEqualToIndexCountReturnsTheListUnchanged) {
    // Indices 10, 13 and 26 put the bytes 0x0A, 0x0D and 0x1A into both
    // messages; they must pass through untouched.
    qelt::LodRequest request = qelt_test::grid_request(5, 5, 2);
    request.indices[0] = 10;
    request.indices[1] = 13;
    request.indices[2] = 26;
    request.target_error = 1.0f;
    // No options, two single bits and both together: none of them may disturb the unchanged list.
    for (uint32_t options : {0u, 0x1u, 0x40u, 0x41u}) {
        SCOPED_TRACE(options);
        request.options = options;
        qelt_test::ProcessResult result = run_process(QELT_TOOL_PATH, qelt_test::encode(request));
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out, as_string(qelt_test::response_bytes(0.0f, request.indices)));
    }
}

TEST(ToolResults, ArgumentsAndEnvironmentChangeNothing) {
    qelt::LodRequest request = qelt_test::grid_request(8, 8, 2);
    request.target_index_count = 60;
    request.target_error = 0.5f;
    Bytes input = qelt_test::encode(request);
    qelt_test::ProcessResult plain = run_process(QELT_TOOL_PATH, input);
    ASSERT_EQ(plain.status, 0);
    // The grid has 8 * 8 * 6 = 384 indices, so an unsimplified answer would be 1556 bytes. Without
    // this check, two unchanged lists could match and prove little.
    ASSERT_LT(plain.out.size(), 20u + 4u * request.index_count);  // it did simplify

    // A writable array, since mkdtemp replaces the six X's in place.
    char pattern[] = "/tmp/qelt-tool-args-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string named = std::string(pattern) + "/out";
    ProcessOptions with_args;
    with_args.args = {"--help", "-o", named, "--version", named};
    with_args.extra_env = {"QELT_FAKE_RESULT=3 0", "TMPDIR=" + std::string(pattern)};
    qelt_test::ProcessResult argued = run_process(QELT_TOOL_PATH, input, with_args);
    EXPECT_EQ(argued.status, 0);
    EXPECT_EQ(argued.out, plain.out);
    EXPECT_EQ(argued.err, "");
    // Nothing was written where the arguments point.
    EXPECT_EQ(rmdir(pattern), 0) << "the tool created something in " << pattern;
}

TEST(ToolResults, ZeroWeightAttributesDoNotChangeTheResult) {
    qelt::LodRequest one = qelt_test::grid_request(12, 12, 1);
    one.target_index_count = 90;
    one.target_error = 0.2f;
    // The same mesh with two more attributes, noisy but weighted 0.
    qelt::LodRequest three = one;
    three.attribute_count = 3;
    // Attributes are interleaved by vertex, so the array is rebuilt with three values for each.
    // Vertex 8, for example, gets 1, its old value and 4.
    three.attributes.clear();
    for (uint32_t v = 0; v < one.vertex_count; ++v)
        three.attributes.insert(three.attributes.end(), {float(v % 7), one.attributes[v], float((v * 13) % 5)});
    // The attribute that counts sits in the middle, so neither the first nor the last column can
    // be taken for it. Negative zero must act as zero.
    three.attribute_weights = {0.0f, 1.0f, -0.0f};
    qelt_test::ProcessResult a = run_process(QELT_TOOL_PATH, qelt_test::encode(one));
    qelt_test::ProcessResult b = run_process(QELT_TOOL_PATH, qelt_test::encode(three));
    ASSERT_EQ(a.status, 0);
    EXPECT_EQ(b.status, 0);
    EXPECT_EQ(a.out, b.out);
    // Equal outputs say something only if both runs simplified; the full list would take 20 + 4 *
    // 864 bytes.
    EXPECT_LT(a.out.size(), 20u + 4u * one.index_count);
}

// The stand-in simplifier returns "COUNT ERROR" of the test's choosing.
qelt_test::ProcessResult run_fake(const std::string& result, const Bytes& input) {
    ProcessOptions options;
    options.extra_env = {"QELT_FAKE_RESULT=" + result};
    return run_process(QELT_FAKE_TOOL_PATH, input, options);
}

TEST(ToolResults, OutOfBoundsResultsAreRejected) {
    qelt::LodRequest request = qelt_test::grid_request(2, 2, 1);  // 24 indices
    Bytes input = qelt_test::encode(request);
    // The count must be a positive multiple of 3 and at most 24: 23 fails the multiple and 27 the
    // limit. 4294967299 is 2^32 + 3, which would pass as 3 if cut to 32 bits. As a float, -1e-45
    // is the negative value nearest to zero, so a check with a tolerance would miss it.
    for (const char* result : {"0 0", "1 0", "2 0", "4 0", "23 0", "27 0", "4294967299 0", "3 -1",
                               "3 -1e-45", "3 nan", "3 inf", "3 -inf"}) {
        SCOPED_TRACE(result);
        EXPECT_REPORTED(run_fake(result, input), "simplifier returned an invalid bounded result");
    }
}

TEST(ToolResults, BoundedResultsAreWrittenAsReturned) {
    qelt::LodRequest request = qelt_test::grid_request(2, 2, 1);
    Bytes input = qelt_test::encode(request);
    struct Case {
        const char* result;
        float error;
        size_t count;
    };
    // The edges of what is accepted: the smallest and the largest count, negative zero, and the
    // largest finite float as the error.
    const Case cases[] = {{"3 0.5", 0.5f, 3}, {"24 0", 0.0f, 24}, {"6 -0", -0.0f, 6}, {"12 3.4028235e38", 3.4028235e38f, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        qelt_test::ProcessResult result = run_fake(c.result, input);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        std::vector<uint32_t> kept(request.indices.begin(), request.indices.begin() + static_cast<long>(c.count));
        EXPECT_EQ(result.out, as_string(qelt_test::response_bytes(c.error, kept)));
    }
    // 0.5 is the bit pattern 0x3F000000, little-endian.
    EXPECT_EQ(run_fake("3 0.5", input).out.substr(16, 4), std::string("\x00\x00\x00\x3F", 4));
}

}  // namespace

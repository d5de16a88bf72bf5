// qelt-character-lod-update through its binary: the filter's triangles with
// their vertices moved, the same bytes on every run, the simplifier's faults
// caught, and the client's checks on its response. Its failures on bad
// requests are tested with the filter's (tool_failures_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "protocol/lod_client.h"
#include "protocol/update_client.h"
#include "protocol/update_format.h"
#include "tool_support.h"

namespace {

using Bytes = std::vector<unsigned char>;
using qelt_test::run_process;

const unsigned char* data_of(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

qelt::LodRequest large_request() {
    qelt::LodRequest request = qelt_test::grid_request(320, 320, 4);
    request.attribute_weights = {1.0f, 0.5f, 0.25f, 0.0f};
    request.target_index_count = request.index_count / 10 / 3 * 3;
    request.target_error = 0.02f;
    request.options = 0x41;
    return request;
}

TEST(UpdateTool, GivesTheFiltersTrianglesWithTheirVerticesMovedTheSameOnEveryRun) {
    qelt::LodRequest small = qelt_test::grid_request(12, 9, 2);
    small.target_index_count = small.index_count / 4 / 3 * 3;
    small.target_error = 1.0f;
    for (const qelt::LodRequest& request : {small, large_request()}) {
        SCOPED_TRACE(request.vertex_count);
        Bytes input = qelt_test::encode(request);
        qelt_test::ProcessResult kept = run_process(QELT_TOOL_PATH, input);
        qelt_test::ProcessResult moved = run_process(QELT_UPDATE_TOOL_PATH, input);
        ASSERT_EQ(kept.status, 0) << kept.err;
        ASSERT_EQ(moved.status, 0) << moved.err;
        EXPECT_EQ(moved.err, "");
        qelt::LodResponse filter, update;
        qelt::MovedVertices values;
        ASSERT_EQ(qelt::decode_response(data_of(kept.out), kept.out.size(), request.vertex_count,
                                        request.index_count, filter),
                  nullptr);
        ASSERT_EQ(qelt::decode_update_response(data_of(moved.out), moved.out.size(), request.vertex_count,
                                               request.index_count, request.attribute_count, update, values),
                  nullptr);
        EXPECT_EQ(update.indices, filter.indices);
        EXPECT_EQ(update.result_error, filter.result_error);
        EXPECT_LT(update.indices.size(), request.index_count / 2);
        // Kept vertices stand for the ones collapsed into them: they moved.
        size_t stride = 3 + request.attribute_count, changed = 0;
        for (size_t i = 0; i < values.vertices.size(); ++i)
            changed += std::memcmp(&values.values[i * stride], &request.positions[3 * values.vertices[i]],
                                   3 * sizeof(float)) != 0;
        EXPECT_GT(changed, values.vertices.size() / 4);
        qelt_test::ProcessResult again = run_process(QELT_UPDATE_TOOL_PATH, input);
        EXPECT_TRUE(again.status == 0 && again.out == moved.out) << "a second run gave different bytes";
    }
}

// The simplifier's result is held to the filter's bounds, and a moved value
// that is not finite never reaches the response.
TEST(UpdateTool, SimplifierFaultsAreRejected) {
    qelt::LodRequest request = qelt_test::grid_request(3, 3, 2);
    Bytes input = qelt_test::encode(request);
    struct Case {
        std::vector<std::string> env;
        bool accepted;
    };
    const Case cases[] = {
        {{"QELT_FAKE_RESULT=6 0.25"}, true},
        {{"QELT_FAKE_RESULT=0 0"}, false},
        {{"QELT_FAKE_RESULT=6 nan"}, false},
        {{"QELT_FAKE_RESULT=6 0", "QELT_FAKE_MOVE=nan"}, false},
        {{"QELT_FAKE_RESULT=6 0", "QELT_FAKE_MOVE=inf"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.env.back());
        qelt_test::ProcessOptions options;
        options.extra_env = c.env;
        qelt_test::ProcessResult result = run_process(QELT_FAKE_UPDATE_TOOL_PATH, input, options);
        if (!c.accepted) {
            EXPECT_REPORTED_BY(result, "qelt-character-lod-update", "simplifier returned an invalid bounded result");
            continue;
        }
        EXPECT_EQ(result.status, 0);
        qelt::LodResponse response;
        qelt::MovedVertices moved;
        ASSERT_EQ(qelt::decode_update_response(data_of(result.out), result.out.size(), request.vertex_count,
                                               request.index_count, request.attribute_count, response, moved),
                  nullptr);
        std::vector<uint32_t> used(request.indices.begin(), request.indices.begin() + 6);
        std::sort(used.begin(), used.end());
        used.erase(std::unique(used.begin(), used.end()), used.end());
        EXPECT_EQ(moved.vertices, used);
    }
}

void set_word(std::string& bytes, size_t at, uint32_t value) {
    std::memcpy(&bytes[at], &value, 4);
}

TEST(UpdateClient, ResponsesAreHeldToWhatTheToolPromises) {
    qelt::LodRequest request = qelt_test::grid_request(6, 6, 2);
    request.target_index_count = 24;
    request.target_error = 1.0f;
    qelt_test::ProcessResult result = run_process(QELT_UPDATE_TOOL_PATH, qelt_test::encode(request));
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string valid = result.out;
    uint32_t n, k;
    std::memcpy(&n, &valid[12], 4);
    std::memcpy(&k, &valid[20], 4);
    ASSERT_GE(k, 3u);
    size_t indices = qelt::kUpdateResponseHeaderBytes, vertices = indices + 4 * n, values = vertices + 4 * k;
    struct Case {
        const char* name;
        std::string bytes;
        const char* fault;
    };
    std::string magic = valid, filter_magic = valid, longer = valid, counted = valid, order = valid, unused = valid,
                unlisted = valid, nan = valid;
    magic[7] = '1';
    std::memcpy(&filter_magic[0], qelt::kMagic, qelt::kMagicBytes);
    longer.push_back('\0');
    set_word(counted, 20, static_cast<uint32_t>(request.vertex_count + 1));
    std::swap_ranges(&order[vertices], &order[vertices + 4], &order[vertices + 4]);
    // A listed vertex moved into a gap of the list: still ascending, unused.
    for (size_t i = 0; i + 1 < k; ++i) {
        uint32_t a, b;
        std::memcpy(&a, &valid[vertices + 4 * i], 4);
        std::memcpy(&b, &valid[vertices + 4 * (i + 1)], 4);
        if (b > a + 1) {
            set_word(unused, vertices + 4 * (i + 1), a + 1);
            break;
        }
    }
    ASSERT_TRUE(unused != valid) << "no gap in the listed vertices";
    uint32_t first_index;
    std::memcpy(&first_index, &valid[indices], 4);
    set_word(unlisted, indices, first_index == 0 ? 1 : 0);
    float not_a_number = std::numeric_limits<float>::quiet_NaN();
    std::memcpy(&nan[values + 4], &not_a_number, 4);
    const Case cases[] = {
        {"valid", valid, nullptr},
        {"filter's magic", filter_magic, "response header is invalid"},
        {"other magic", magic, "response header is invalid"},
        {"a byte longer", longer, "response length does not match its counts"},
        {"more vertices than the request", counted, "response count or error is out of bounds"},
        {"vertices out of order", order, "response vertices are not ascending within the vertex count"},
        {"a vertex no index uses", unused, "response vertices are not the ones its indices use"},
        {"an index not listed", unlisted, "response vertices are not the ones its indices use"},
        {"a value not finite", nan, "response values must be finite"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qelt::LodResponse response;
        qelt::MovedVertices moved;
        const char* fault = qelt::decode_update_response(data_of(c.bytes), c.bytes.size(), request.vertex_count,
                                                         request.index_count, request.attribute_count, response,
                                                         moved);
        EXPECT_STREQ(fault, c.fault);
    }
}

}  // namespace

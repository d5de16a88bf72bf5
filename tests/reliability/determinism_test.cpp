// The same large request gives the same response bytes on every run.
#include <gtest/gtest.h>

#include "protocol/lod_client.h"
#include "tool_support.h"

namespace {

TEST(Determinism, LargeRequestGivesIdenticalResponses) {
    // 204,800 triangles, 4 attributes, both options: the simplifier stops
    // well inside the mesh, where any variation between runs would show.
    qelt::LodRequest request = qelt_test::grid_request(320, 320, 4);
    request.attribute_weights = {1.0f, 0.5f, 0.25f, 0.0f};
    request.target_index_count = request.index_count / 10 / 3 * 3;
    request.target_error = 0.02f;
    request.options = 0x41;
    std::vector<unsigned char> input = qelt_test::encode(request);

    qelt_test::ProcessResult first = qelt_test::run_process(QELT_TOOL_PATH, input);
    ASSERT_EQ(first.status, 0) << first.err;
    qelt::LodResponse response;
    ASSERT_EQ(qelt::decode_response(reinterpret_cast<const unsigned char*>(first.out.data()), first.out.size(),
                                    request.vertex_count, request.index_count, response),
              nullptr);
    EXPECT_LT(response.indices.size(), request.index_count / 2);
    for (int run = 0; run < 3; ++run) {
        qelt_test::ProcessResult again = qelt_test::run_process(QELT_TOOL_PATH, input);
        EXPECT_EQ(again.status, 0);
        EXPECT_EQ(again.err, "");
        EXPECT_TRUE(again.out == first.out) << "run " << run << " gave different bytes";
    }
}

}  // namespace

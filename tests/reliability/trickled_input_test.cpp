// Input that arrives a few bytes at a time, with pauses, must be read as a
// whole: the tool answers exactly as it does when the bytes come at once.
#include <gtest/gtest.h>

#include <limits>

#include "tool_support.h"

namespace {

using Bytes = std::vector<unsigned char>;
using qelt_test::ProcessOptions;
using qelt_test::run_process;

Bytes simplifiable_grid(void (*edit)(qelt::LodRequest&)) {
    qelt::LodRequest r = qelt_test::grid_request(6, 6, 2);
    r.target_index_count = 60;
    r.target_error = 0.5f;
    r.options = 0x41;
    edit(r);
    return qelt_test::encode(r);
}

TEST(TrickledInput, SameAnswerAsAllAtOnce) {
    struct Case {
        const char* name;
        Bytes input;
        size_t chunk_bytes;
        int pause_ms;
        int status;  // of the all-at-once run
    };
    Bytes grid = simplifiable_grid([](qelt::LodRequest&) {});
    Bytes short_by_one(grid.begin(), grid.end() - 1);
    const Case cases[] = {
        {"triangle, byte by byte", qelt_test::encode(qelt_test::triangle_request()), 1, 2, 0},
        {"grid, 7 bytes at a time", grid, 7, 1, 0},
        // Longer pauses, one of them inside the header.
        {"grid, 20 bytes at a time", grid, 20, 5, 0},
        {"grid one byte short, 5 at a time", short_by_one, 5, 1, 2},
        {"last index out of range, 11 at a time",
         simplifiable_grid([](qelt::LodRequest& r) { r.indices.back() = r.vertex_count; }), 11, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qelt_test::ProcessResult whole = run_process(QELT_TOOL_PATH, c.input);
        ASSERT_EQ(whole.status, c.status) << whole.err;
        ProcessOptions slow;
        slow.chunk_bytes = c.chunk_bytes;
        slow.pause_ms = c.pause_ms;
        qelt_test::ProcessResult trickled = run_process(QELT_TOOL_PATH, c.input, slow);
        EXPECT_EQ(trickled.status, whole.status);
        EXPECT_EQ(trickled.out, whole.out);
        EXPECT_EQ(trickled.err, whole.err);
    }
}

}  // namespace

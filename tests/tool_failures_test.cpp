// Every failure of the tool through the real binary: status, the exact
// diagnostic line, and nothing on standard output.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "tool_support.h"

namespace {

using Bytes = std::vector<unsigned char>;
using qelt_test::ProcessOptions;
using qelt_test::run_process;
using qelt_test::StdoutMode;

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Writes the value low byte first whatever the host's order: 1000000 (0x000F4240) becomes 40 42 0F
// 00. The four bytes are overwritten in place, so the buffer must already reach at + 4.
void set_u32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

// The edit runs before encoding, so the lengths still agree with the counts and one bad value is
// the fault left to find. The parameter is a plain function pointer, so the lambdas passed in
// cannot capture.
Bytes grid(void (*edit)(qelt::LodRequest&)) {
    qelt::LodRequest r = qelt_test::grid_request(3, 3, 2);
    edit(r);
    return qelt_test::encode(r);
}

TEST(ToolFailures, EachCheckReportsItsLine) {
    struct Case {
        const char* name;
        Bytes input;
        const char* message;
    };
    Bytes valid = grid([](qelt::LodRequest&) {});
    Bytes bad_magic = valid, bad_version = valid, short_by_one = valid, largest_header(valid.begin(), valid.begin() + 36);
    bad_magic[0] = 'q';
    // The filter takes version 1 and the update tool also takes 2, so 3 is the lowest number above
    // both.
    set_u32(bad_version, 8, 3);
    short_by_one.pop_back();
    // Only the counts grow; the buffer stays at 36 bytes, so the length they call for is far from
    // the real one.
    set_u32(largest_header, 12, 1000000);
    set_u32(largest_header, 16, 6000000);
    set_u32(largest_header, 20, 32);
    set_u32(largest_header, 24, 6000000);
    // Each input has one fault. Negative zero passes the non-negative check, so {0.0f, -0.0f} gets
    // as far as the check for a weight above zero. An index equal to the vertex count is the first
    // one out of range.
    const Case cases[] = {
        {"empty input", {}, "request header is invalid"},
        {"35 bytes", Bytes(valid.begin(), valid.begin() + 35), "request header is invalid"},
        {"wrong magic", bad_magic, "request header is invalid"},
        {"version 3", bad_version, "request limits or simplification settings are invalid"},
        {"one byte short", short_by_one, "request length is not canonical"},
        {"largest header, no payload", largest_header, "request length is not canonical"},
        {"NaN position", grid([](qelt::LodRequest& r) { r.positions[5] = kNaN; }), "positions must be finite"},
        {"NaN attribute", grid([](qelt::LodRequest& r) { r.attributes[5] = kNaN; }), "attributes must be finite"},
        {"negative weight", grid([](qelt::LodRequest& r) { r.attribute_weights[1] = -1; }),
         "attribute weights must be finite and non-negative"},
        {"all weights zero", grid([](qelt::LodRequest& r) { r.attribute_weights = {0.0f, -0.0f}; }),
         "at least one attribute weight is required"},
        {"index = V", grid([](qelt::LodRequest& r) { r.indices[7] = r.vertex_count; }),
         "an index exceeds the vertex count"},
    };
    for (const qelt_test::ToolUnderTest& tool : qelt_test::kBothTools) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(tool.name) + ": " + c.name);
            EXPECT_REPORTED_BY(run_process(tool.path, c.input), tool.name, c.message);
        }
    }
}

TEST(ToolFailures, InputCapIsExactly256MiB) {
    // One buffer serves both runs: the first is told it is a byte shorter, which is exactly 256 *
    // 1024 * 1024 bytes.
    Bytes input(268435456 + 1, 0);
    // Accepted whole by the reader; the decoder then refuses the header.
    EXPECT_REPORTED(run_process(QELT_TOOL_PATH, input.data(), input.size() - 1), "request header is invalid");
    EXPECT_REPORTED(run_process(QELT_TOOL_PATH, input), "input exceeds 256 MiB or could not be read");
}

// Empty input that could be read would give "request header is invalid", so this message shows
// that the failed read was not taken for the end of the input.
TEST(ToolFailures, UnreadableStdinIsAReadFailure) {
    ProcessOptions options;
    options.stdin_write_only = true;
    EXPECT_REPORTED(run_process(QELT_TOOL_PATH, Bytes{}, options), "input exceeds 256 MiB or could not be read");
}

TEST(ToolFailures, WriteFailuresAreReported) {
    Bytes request = qelt_test::encode(qelt_test::triangle_request());
    for (const qelt_test::ToolUnderTest& tool : qelt_test::kBothTools) {
        for (StdoutMode mode : {StdoutMode::kDevFull, StdoutMode::kClosed, StdoutMode::kReaderGone}) {
            SCOPED_TRACE(std::string(tool.name) + " " + std::to_string(static_cast<int>(mode)));
            ProcessOptions options;
            options.stdout_mode = mode;
            qelt_test::ProcessResult result = run_process(tool.path, request, options);
            // No output can be collected in these modes, so status and diagnostic are checked by
            // hand. With the reader gone, they also show that the tool outlived the broken pipe
            // and was not ended by SIGPIPE.
            EXPECT_EQ(result.status, 2);
            EXPECT_EQ(result.err, qelt_test::diagnostic("result could not be written", tool.name));
        }
    }
}

TEST(ToolFailures, LargestHeaderIsRefusedWithoutAllocatingTheArrays) {
    // Stands first because GTEST_SKIP returns from the test, before the limited process is
    // started.
    SKIP_UNDER_SANITIZERS();
    Bytes header = qelt_test::encode(qelt_test::triangle_request());
    header.resize(36);
    set_u32(header, 12, 1000000);
    set_u32(header, 16, 6000000);
    set_u32(header, 20, 32);
    set_u32(header, 24, 6000000);
    ProcessOptions options;
    // The counts call for 12,000,000 bytes of positions, 128,000,000 of attributes and 24,000,000
    // of indices. Reserving them before comparing lengths would hit this limit and end in some
    // other way than the expected line.
    options.data_limit_bytes = size_t(32) << 20;  // far below the 156 MiB of arrays
    EXPECT_REPORTED(run_process(QELT_TOOL_PATH, header, options), "request length is not canonical");
}

}  // namespace

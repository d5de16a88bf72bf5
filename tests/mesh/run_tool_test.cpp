// run_tool, the client layer's way of running the tool: a real run, requests
// it refuses to send, and tools that fail in each way a child can.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <thread>

#include "mesh_test_files.h"
#include "process/run_tool.h"
#include "support/meshes.h"

namespace {

using qelt_mesh_test::TempDir;

TEST(RunTool, ReturnsTheToolsDecodedResponse) {
    qelt::LodRequest request = qelt_test::grid_request(8, 8, 2);
    request.target_index_count = request.index_count / 2;
    request.target_error = 1.0f;
    qelt::ToolRun run = qelt::run_tool(qelt_mesh_test::tool_path(), request);
    EXPECT_EQ(run.failure, "");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_LE(run.response.indices.size(), request.target_index_count);
    EXPECT_GE(run.response.indices.size(), 3u);
    for (uint32_t index : run.response.indices)
        EXPECT_LT(index, request.vertex_count);
}

TEST(RunTool, RunsFromSeveralThreadsAtOnce) {
    std::vector<qelt::ToolRun> runs(4);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < runs.size(); ++t) {
        threads.emplace_back([&runs, t] {
            qelt::LodRequest request = qelt_test::grid_request(20, 20, 3);
            request.target_index_count = 3 * static_cast<uint32_t>(100 + 50 * t);
            runs[t] = qelt::run_tool(qelt_mesh_test::tool_path(), request);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (const qelt::ToolRun& run : runs)
        EXPECT_EQ(run.failure, "");
}

TEST(RunTool, DoesNotSendAFaultyRequest) {
    TempDir dir;
    // A tool that would leave a mark if it ran.
    std::string marker = dir.file("ran");
    std::string tool = qelt_mesh_test::write_script(dir, "tool", "touch " + marker + "\nexit 2\n");
    qelt::LodRequest request = qelt_test::grid_request(3, 3, 2);
    request.attribute_weights = {0.0f, 0.0f};
    qelt::ToolRun run = qelt::run_tool(tool, request);
    EXPECT_EQ(run.failure, "at least one attribute weight is required");
    EXPECT_EQ(run.exit_status, -1);
    EXPECT_EQ(qelt_mesh_test::list_dir(dir.path()), std::vector<std::string>{"tool"});
}

TEST(RunTool, ReportsEachWayTheToolCanFail) {
    TempDir dir;
    struct Case {
        std::string name;
        std::string body;  // of a shell script standing in for the tool
        int status;
        std::string failure;  // "TOOL" stands for the script's path
    };
    const Case cases[] = {
        {"message", "cat >/dev/null\necho 'qelt-character-lod: request header is invalid' >&2\nexit 2\n", 2,
         "qelt-character-lod: request header is invalid"},
        {"first_line", "cat >/dev/null\nprintf 'first\\nsecond\\n' >&2\nexit 2\n", 2, "first"},
        // Exits before reading: the write fails, the message still counts.
        {"early", "echo 'qelt-character-lod: early' >&2\nexit 2\n", 2, "qelt-character-lod: early"},
        {"memory", "cat >/dev/null\nexit 3\n", 3, "TOOL ran out of memory"},
        {"status", "cat >/dev/null\nexit 5\n", 5, "TOOL failed with exit status 5"},
        {"signal", "cat >/dev/null\nkill -9 $$\n", 137, "TOOL was ended by signal 9"},
        {"garbage", "cat >/dev/null\nprintf 'not a response'\n", 0,
         "invalid response from TOOL: response header is invalid"},
        {"short", "cat >/dev/null\nprintf 'QELTLOD1'\n", 0, "invalid response from TOOL: response header is invalid"},
        {"missing", "", -1, "cannot run TOOL: No such file or directory"},
    };
    // A large request, so that a tool that stops reading makes writes fail.
    qelt::LodRequest request = qelt_test::grid_request(200, 200, 4);
    for (const Case& c : cases) {
        std::string tool = c.body.empty() ? dir.file("absent") : qelt_mesh_test::write_script(dir, c.name, c.body);
        qelt::ToolRun run = qelt::run_tool(tool, request);
        std::string expected = c.failure;
        size_t at = expected.find("TOOL");
        if (at != std::string::npos)
            expected.replace(at, 4, tool);
        EXPECT_EQ(run.failure, expected) << c.name;
        EXPECT_EQ(run.exit_status, c.status) << c.name;
    }
}

TEST(RunTool, LooksUpABareNameOnPath) {
    qelt::ToolRun run = qelt::run_tool("qelt-no-such-tool", qelt_test::triangle_request());
    EXPECT_EQ(run.failure, "cannot run qelt-no-such-tool: No such file or directory");
    run = qelt::run_tool("true", qelt_test::triangle_request());
    EXPECT_EQ(run.failure, "invalid response from true: response header is invalid");
}

// A write to a tool that has gone raises SIGPIPE; run_tool must neither
// die of it nor leave it pending for the caller.
TEST(RunTool, LeavesTheCallersSigpipeAlone) {
    TempDir dir;
    std::string tool = qelt_mesh_test::write_script(dir, "early", "exit 2\n");
    auto previous = std::signal(SIGPIPE, SIG_DFL);
    qelt::ToolRun run = qelt::run_tool(tool, qelt_test::grid_request(300, 300, 4));
    sigset_t pending;
    sigpending(&pending);
    bool left_pending = sigismember(&pending, SIGPIPE) == 1;
    std::signal(SIGPIPE, previous);
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_FALSE(left_pending);
}

}  // namespace

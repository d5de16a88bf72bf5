// run_child through real processes: the exchange, the controls the tests of
// the tool need, output caps, timeouts and children that leave a process
// behind; and run_tool's timeout.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>

#include "process/run_tool.h"
#include "sh_runs.h"
#include "support/meshes.h"

namespace {

using qelt::ChildOptions;
using qelt::ChildRun;
using qelt::ChildStdout;
using qelt_process_test::run_sh;

TEST(ChildProcess, ExchangesMoreThanThePipesHoldBothWays) {
    // 4 MiB each way, and stderr written at the same time: a side that
    // waited for the other to finish would stall.
    std::string input(4 << 20, '\0');
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = static_cast<char>(i * 31 + i / 4093);
    ChildRun run = run_sh("tee /dev/stderr; echo end >&2; exit 7", {}, input);
    EXPECT_EQ(run.start_error, 0);
    EXPECT_EQ(run.exchange_error, 0);
    EXPECT_EQ(run.exit_status, 7);
    EXPECT_TRUE(run.output == input);
    EXPECT_TRUE(run.errors == input + "end\n");
    EXPECT_GT(run.max_rss_kib, 0);
    EXPECT_GT(run.seconds, 0.0);
    EXPECT_FALSE(run.timed_out);
}

TEST(ChildProcess, ControlsReachTheChild) {
    // The test process ignores SIGPIPE; the child must start with the default.
    auto previous = std::signal(SIGPIPE, SIG_IGN);
    // Prints printf's status on stderr; a subshell, so that SIGPIPE ends it
    // and not the script.
    const char* write_status = "(printf hi) 2>/dev/null; echo $? >&2";
    struct Case {
        const char* name;
        const char* script;
        ChildOptions options;
        std::string output, errors;
    };
    ChildOptions env, write_only, full, closed, gone, limited;
    env.extra_env = {"QELT_TEST_VALUE=one two", "HOME=/replaced"};
    write_only.stdin_write_only = true;
    full.stdout_mode = ChildStdout::kDevFull;
    closed.stdout_mode = ChildStdout::kClosed;
    gone.stdout_mode = ChildStdout::kReaderGone;
    limited.data_limit_bytes = size_t(48) << 20;
    const Case cases[] = {
        {"environment", "echo \"$QELT_TEST_VALUE|$HOME\"", env, "one two|/replaced\n", ""},
        {"write-only stdin", "read line || echo unreadable", write_only, "unreadable\n", ""},
        {"stdout on a pipe", write_status, {}, "hi", "0\n"},
        {"stdout on /dev/full", write_status, full, "", "1\n"},
        {"stdout closed", write_status, closed, "", "1\n"},
        {"stdout reader gone", write_status, gone, "", "141\n"},
        // Set before the input is written, so a child that reads first is
        // always held to it (ulimit -d counts KiB).
        {"data limit", "read line; ulimit -d", limited, "49152\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChildRun run = run_sh(c.script, c.options, "line\n");
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(run.output, c.output);
        EXPECT_EQ(run.errors, c.errors);
    }
    std::signal(SIGPIPE, previous);
}

TEST(ChildProcess, ChunkedInputArrivesWhole) {
    ChildOptions slow;
    slow.chunk_bytes = 3;
    slow.pause_ms = 25;
    std::string input = "0123456789abcde";  // 5 chunks, 4 pauses
    ChildRun run = run_sh("cat", slow, input);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.output, input);
    EXPECT_GE(run.seconds, 0.1);
}

TEST(ChildProcess, OutputPastTheLimitIsReadAndDropped) {
    ChildOptions capped;
    capped.output_limit = 100;
    capped.errors_limit = 3;
    ChildRun run = run_sh("head -c 1000000 /dev/zero; echo stderr >&2", capped);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.output, std::string(100, '\0'));
    EXPECT_EQ(run.errors, "std");
}

TEST(ChildProcess, StartFailuresAreReported) {
    ChildRun run = qelt::run_child({"/nonexistent/program"}, nullptr, 0);
    EXPECT_EQ(run.start_error, ENOENT);
    EXPECT_EQ(run.exit_status, -1);
    run = qelt::run_child({"qelt-no-such-program"}, nullptr, 0);
    EXPECT_EQ(run.start_error, ENOENT);
    run = qelt::run_child({"true"}, nullptr, 0);  // looked up on PATH
    EXPECT_EQ(run.start_error, 0);
    EXPECT_EQ(run.exit_status, 0);
}

TEST(ChildProcess, TimeoutKillsTheWholeProcessGroup) {
    ChildOptions options;
    options.timeout_ms = 300;
    ChildRun run = run_sh("sleep 30 & echo $!; sleep 30", options);
    EXPECT_TRUE(run.timed_out);
    EXPECT_EQ(run.exit_status, 128 + SIGKILL);
    EXPECT_LT(run.seconds, 10.0);
    pid_t grandchild = static_cast<pid_t>(std::atoi(run.output.c_str()));
    ASSERT_GT(grandchild, 0) << run.output;
    EXPECT_TRUE(qelt_process_test::gone_within_2s(grandchild));
}

TEST(ChildProcess, ProcessLeftHoldingStdoutDoesNotHoldTheRun) {
    // The script exits at once; its background sleep keeps stdout open.
    ChildRun run = run_sh("sleep 30 & echo $!");
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_LT(run.seconds, 10.0);
    pid_t left = static_cast<pid_t>(std::atoi(run.output.c_str()));
    ASSERT_GT(left, 0) << run.output;
    EXPECT_TRUE(qelt_process_test::gone_within_2s(left));
}

TEST(RunTool, ToolPastItsTimeoutIsKilledAndNamed) {
    char pattern[] = "/tmp/qelt-process-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string tool = std::string(pattern) + "/slow-tool";
    ASSERT_EQ(run_sh("printf '#!/bin/sh\\ncat >/dev/null\\nsleep 30\\n' >" + tool + " && chmod +x " + tool)
                  .exit_status,
              0);
    qelt::ToolRun run = qelt::run_tool(tool, qelt_test::triangle_request(), 300);
    EXPECT_TRUE(run.timed_out);
    EXPECT_EQ(run.exit_status, 128 + SIGKILL);
    EXPECT_EQ(run.failure, tool + " did not finish within 300 ms");
    run_sh(std::string("rm -r ") + pattern);
}

}  // namespace

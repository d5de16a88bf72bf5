// kill_all_children from a signal handler ends every run in flight and
// keeps later runs from starting. It is one-way for the process, so the
// scenario runs in a death-test child.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>
#include <vector>

#include "process/child_registry.h"
#include "sh_runs.h"

namespace {

void on_terminate(int) {
    qelt::kill_all_children();
}

// Exit status 0 when everything went as it should, else the number of the
// first check that failed.
int interrupt_runs() {
    std::signal(SIGTERM, on_terminate);
    std::vector<qelt::ChildRun> runs(3);
    std::vector<std::thread> threads;
    for (qelt::ChildRun& run : runs)
        threads.emplace_back([&run] { run = qelt_process_test::run_sh("sleep 30"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto start = std::chrono::steady_clock::now();
    std::raise(SIGTERM);
    for (std::thread& thread : threads)
        thread.join();
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(10))
        return 1;
    for (const qelt::ChildRun& run : runs)
        if (run.exit_status != 128 + SIGKILL)
            return 2;
    qelt::ChildRun later = qelt_process_test::run_sh("exit 0");
    if (later.start_error != ECANCELED || later.exit_status != -1)
        return 3;
    return 0;
}

TEST(ChildRegistry, SignalHandlerKillsEveryChild) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(interrupt_runs()), testing::ExitedWithCode(0), "");
}

}  // namespace

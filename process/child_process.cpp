#include "process/child_process.h"

#include <cerrno>
#include <csignal>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include "process/child_registry.h"
#include "process/clock.h"
#include "process/exchange.h"
#include "process/spawn_child.h"

namespace qelt {

namespace {

// A write to a child that has stopped reading raises SIGPIPE in the writing
// thread. It is blocked for the run, and one the run left pending is taken
// back, so that the caller's handling of SIGPIPE is never disturbed.
class SigpipeGuard {
public:
    SigpipeGuard() {
        sigemptyset(&pipe_signal_);
        sigaddset(&pipe_signal_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_signal_, &saved_);
        sigset_t pending;
        sigpending(&pending);
        was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    }
    ~SigpipeGuard() {
        sigset_t pending;
        sigpending(&pending);
        if (!was_pending_ && sigismember(&pending, SIGPIPE) == 1) {
            timespec no_wait = {0, 0};
            sigtimedwait(&pipe_signal_, nullptr, &no_wait);
        }
        pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
    }
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;

private:
    sigset_t pipe_signal_;
    sigset_t saved_;
    bool was_pending_ = false;
};

double seconds_of(const timeval& t) {
    return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec);
}

// Waits until pid has exited without reaping it.
void wait_for_exit(pid_t pid) {
    siginfo_t info;
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
}

}  // namespace

ChildRun run_child(const std::vector<std::string>& argv, const unsigned char* input, size_t input_size,
                   const ChildOptions& options) {
    ChildRun run;
    SigpipeGuard guard;
    int slot = reserve_child_slot();
    if (slot < 0) {
        run.start_error = -slot;
        return run;
    }
    double start = monotonic_seconds();
    pid_t pid = 0;
    ChildPipes pipes;
    run.start_error = spawn_child(argv, options, pid, pipes);
    if (run.start_error != 0) {
        release_child_slot(slot);
        return run;
    }
    register_child_group(slot, pid);
    if (options.data_limit_bytes != 0) {
        rlimit limit = {options.data_limit_bytes, options.data_limit_bytes};
        // A child that has already exited has no limit left to set.
        if (prlimit(pid, RLIMIT_DATA, &limit, nullptr) != 0 && errno != ESRCH) {
            run.start_error = errno;
            kill(-pid, SIGKILL);
        }
    }
    run.exchange_error = exchange(pid, pipes, input, input_size, options, start, run);
    wait_for_exit(pid);
    // Whatever the child left in its group goes with it. The group id is
    // the unreaped child's pid, so it cannot have been reused.
    kill(-pid, SIGKILL);
    release_child_slot(slot);

    int status = 0;
    rusage usage = {};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    run.seconds = monotonic_seconds() - start;
    if (WIFEXITED(status))
        run.exit_status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        run.exit_status = 128 + WTERMSIG(status);
    run.cpu_seconds = seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
    run.max_rss_kib = usage.ru_maxrss;
    return run;
}

}  // namespace qelt

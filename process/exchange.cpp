#include "process/exchange.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <string>

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "process/clock.h"

namespace qelt {

namespace {

// Without a pidfd the child's exit is looked for this often.
constexpr int kExitPollMs = 20;

// A descriptor that polls readable once pid has exited, or -1 where the
// kernel has none (then the exit is polled for).
int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

// Whether pid has exited, leaving it to be reaped.
bool has_exited(pid_t pid) {
    siginfo_t info;
    info.si_pid = 0;
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// Appends what fd has ready to text, keeping at most limit bytes. Closes
// fd at end of file. Returns 0 or an errno value.
int drain(int& fd, std::string& text, size_t limit) {
    char buffer[65536];
    ssize_t got = read(fd, buffer, sizeof(buffer));
    if (got < 0)
        return errno == EINTR || errno == EAGAIN ? 0 : errno;
    if (got == 0) {
        close_fd(fd);
        return 0;
    }
    size_t room = text.size() < limit ? limit - text.size() : 0;
    text.append(buffer, std::min(static_cast<size_t>(got), room));
    return 0;
}

// Milliseconds from now until at, rounded up; for poll.
int ms_until(double at, double now) {
    double ms = std::ceil(1e3 * (at - now));
    return ms <= 0 ? 0 : ms >= INT_MAX ? INT_MAX : static_cast<int>(ms);
}

void close_pipes(ChildPipes& pipes) {
    close_fd(pipes.input);
    close_fd(pipes.output);
    close_fd(pipes.errors);
}

}  // namespace

int exchange(pid_t pid, ChildPipes& pipes, const unsigned char* input, size_t input_size,
             const ChildOptions& options, double start, ChildRun& run) {
    int pidfd = open_pidfd(pid);
    size_t written = 0;
    size_t chunk = options.chunk_bytes ? options.chunk_bytes : input_size;
    double deadline = options.timeout_ms ? start + 1e-3 * options.timeout_ms : 0.0;
    double resume_writing = 0.0;  // end of a pause between chunks
    double grace_end = 0.0;       // set once the child has exited
    bool exited = false;
    int code = 0;
    if (input_size == 0)
        close_fd(pipes.input);

    for (;;) {
        double now = monotonic_seconds();
        if (deadline > 0.0 && now >= deadline && !run.timed_out) {
            kill(-pid, SIGKILL);
            run.timed_out = true;
            close_pipes(pipes);
        }
        if (code != 0)
            close_pipes(pipes);
        if (exited) {
            // Input no longer matters; output is read until the pipes close
            // or a process the child left behind has held them long enough.
            close_fd(pipes.input);
            if (grace_end == 0.0)
                grace_end = now + 1e-3 * options.exit_grace_ms;
            if ((pipes.output < 0 && pipes.errors < 0) || now >= grace_end)
                break;
        }

        pollfd fds[4];
        nfds_t count = 0;
        int timeout = -1;
        auto earliest = [&timeout](int ms) { timeout = timeout < 0 ? ms : std::min(timeout, ms); };
        bool paused = resume_writing > now;
        if (pipes.input >= 0 && !paused)
            fds[count++] = {pipes.input, POLLOUT, 0};
        if (pipes.input >= 0 && paused)
            earliest(ms_until(resume_writing, now));
        if (pipes.output >= 0)
            fds[count++] = {pipes.output, POLLIN, 0};
        if (pipes.errors >= 0)
            fds[count++] = {pipes.errors, POLLIN, 0};
        if (!exited && pidfd >= 0)
            fds[count++] = {pidfd, POLLIN, 0};
        if (!exited && pidfd < 0)
            earliest(kExitPollMs);
        if (deadline > 0.0 && !run.timed_out)
            earliest(ms_until(deadline, now));
        if (exited)
            earliest(ms_until(grace_end, now));

        if (poll(fds, count, timeout) < 0) {
            if (errno == EINTR)
                continue;
            code = errno;
            break;
        }
        now = monotonic_seconds();
        for (nfds_t i = 0; i < count && code == 0; ++i) {
            if (fds[i].revents == 0)
                continue;
            int fd = fds[i].fd;
            if (fd == pidfd) {
                exited = true;
            } else if (fd == pipes.input) {
                size_t n = std::min(chunk, input_size - written);
                ssize_t put = write(fd, input + written, n);
                if (put > 0)
                    written += static_cast<size_t>(put);
                else if (put < 0 && errno == EPIPE)
                    written = input_size;  // the child has stopped reading
                else if (put < 0 && errno != EINTR && errno != EAGAIN)
                    code = errno;
                if (written == input_size)
                    close_fd(pipes.input);
                else if (options.pause_ms > 0)
                    resume_writing = now + 1e-3 * options.pause_ms;
            } else if (fd == pipes.output) {
                code = drain(pipes.output, run.output, options.output_limit);
            } else if (fd == pipes.errors) {
                code = drain(pipes.errors, run.errors, options.errors_limit);
            }
        }
        if (!exited && pidfd < 0)
            exited = has_exited(pid);
    }
    close_pipes(pipes);
    close_fd(pidfd);
    return code;
}

}  // namespace qelt

#include "support/run_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace qelt_test {

namespace {

void set_nonblocking(int fd) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Child side: wire up the descriptors and exec; never returns.
[[noreturn]] void exec_child(const std::string& program, const ProcessOptions& options, int in_read,
                             int out_write, int err_write) {
    if (options.stdin_write_only) {
        int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, 0);
        close(null_fd);
    } else {
        dup2(in_read, 0);
    }
    switch (options.stdout_mode) {
    case StdoutMode::kPipe:
    case StdoutMode::kReaderGone:
        dup2(out_write, 1);
        break;
    case StdoutMode::kDevFull: {
        int full = open("/dev/full", O_WRONLY);
        dup2(full, 1);
        close(full);
        break;
    }
    case StdoutMode::kClosed:
        close(1);
        break;
    }
    dup2(err_write, 2);
    for (int fd = 3; fd < 256; ++fd)
        close(fd);
    // The test process ignores SIGPIPE; the child starts with the default.
    signal(SIGPIPE, SIG_DFL);
    if (options.data_limit_bytes != 0) {
        struct rlimit limit = {options.data_limit_bytes, options.data_limit_bytes};
        setrlimit(RLIMIT_DATA, &limit);
    }
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e)
        env_strings.emplace_back(*e);
    env_strings.insert(env_strings.end(), options.extra_env.begin(), options.extra_env.end());
    std::vector<char*> env;
    for (auto& s : env_strings)
        env.push_back(s.data());
    env.push_back(nullptr);
    std::vector<std::string> arg_strings{program};
    arg_strings.insert(arg_strings.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv;
    for (auto& s : arg_strings)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    execve(program.c_str(), argv.data(), env.data());
    _exit(127);
}

}  // namespace

ProcessResult run_process(const std::string& program, const unsigned char* input, size_t size,
                          const ProcessOptions& options) {
    signal(SIGPIPE, SIG_IGN);
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || pipe(err_pipe) != 0)
        std::abort();
    if (options.stdout_mode == StdoutMode::kReaderGone) {
        close(out_pipe[0]);
        out_pipe[0] = -1;
    }

    pid_t pid = fork();
    if (pid == 0)
        exec_child(program, options, in_pipe[0], out_pipe[1], err_pipe[1]);

    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    int in_fd = in_pipe[1];
    set_nonblocking(in_fd);

    ProcessResult result;
    size_t written = 0;
    size_t chunk = options.chunk_bytes ? options.chunk_bytes : size_t(1) << 20;
    if (size == 0) {
        close(in_fd);
        in_fd = -1;
    }
    int out_fd = out_pipe[0], err_fd = err_pipe[0];
    char buffer[65536];
    while (in_fd >= 0 || out_fd >= 0 || err_fd >= 0) {
        struct pollfd fds[3] = {{in_fd, POLLOUT, 0}, {out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
        if (poll(fds, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            std::abort();
        }
        if (in_fd >= 0 && (fds[0].revents & (POLLOUT | POLLERR | POLLHUP))) {
            size_t n = std::min(chunk, size - written);
            ssize_t w = write(in_fd, input + written, n);
            if (w > 0)
                written += static_cast<size_t>(w);
            bool done = written == size || (w < 0 && errno != EAGAIN);
            if (!done && options.pause_ms > 0)
                usleep(static_cast<useconds_t>(options.pause_ms) * 1000);
            if (done) {
                close(in_fd);
                in_fd = -1;
            }
        }
        int* fd_slots[2] = {&out_fd, &err_fd};
        std::string* sinks[2] = {&result.out, &result.err};
        for (int k = 0; k < 2; ++k) {
            if (*fd_slots[k] >= 0 && (fds[k + 1].revents & (POLLIN | POLLHUP | POLLERR))) {
                ssize_t r = read(*fd_slots[k], buffer, sizeof(buffer));
                if (r > 0) {
                    sinks[k]->append(buffer, static_cast<size_t>(r));
                } else if (r == 0 || errno != EINTR) {
                    close(*fd_slots[k]);
                    *fd_slots[k] = -1;
                }
            }
        }
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

}  // namespace qelt_test

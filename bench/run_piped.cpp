/*
 * Spawns a child on three pipes and serves them from one poll loop, which writes input and reads
 * both outputs as each becomes ready, so that neither process waits forever on a full pipe. A
 * descriptor set to -1 counts as closed, and the loop runs until the three are closed. The child
 * is reaped only after that, which yields its exit status, memory and processor time, and the wall
 * clock stops there.
 */
#include "bench/run_piped.h"

#include <cerrno>
#include <csignal>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" char** environ;

namespace qelt_bench {

namespace {

constexpr size_t kReadBytes = 65536;

// Setting fd to -1 makes a second call harmless and tells the poll loop to leave this stream out.
void close_fd(int& fd) {
    if (fd >= 0)
        close(fd);
    fd = -1;
}

// Reads what is available from fd into out; closes fd at end of file.
void drain(int& fd, std::vector<unsigned char>& out) {
    // Each round grows out by a full block, reads into the new tail and trims it to what arrived.
    // The loop goes on until the pipe is empty, so fd must be non-blocking or the last read would
    // hang.
    for (;;) {
        size_t size = out.size();
        out.resize(size + kReadBytes);
        ssize_t n = read(fd, out.data() + size, kReadBytes);
        out.resize(size + (n > 0 ? static_cast<size_t>(n) : 0));
        if (n > 0)
            continue;
        // Nothing more for now: fd stays open and poll reports it again. End of file and other
        // errors fall through to the close.
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        close_fd(fd);
        return;
    }
}

}  // namespace

double now_seconds() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

double process_cpu_seconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

bool run_piped(const std::vector<std::string>& argv, const unsigned char* input, size_t input_size,
               size_t output_hint, PipedRun& run) {
    run = PipedRun();
    // The extra block is the room drain adds before its last read, so output within the hint needs
    // no reallocation.
    run.output.reserve(output_hint + kReadBytes);
    // The pointers refer to the strings in argv, which must stay unchanged until the spawn; the
    // list ends with a null pointer.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    // A child that stops reading must not kill us.
    std::signal(SIGPIPE, SIG_IGN);
    // Close-on-exec keeps the parent's pipe ends out of the child, which would otherwise hold the
    // write end of its own input and never see it end. The copies made by dup2 do not carry the
    // flag.
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0)
        return false;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]), close(in[1]);
        return false;
    }
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(in[0]), close(in[1]), close(out[0]), close(out[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);

    double start = now_seconds();
    pid_t pid = -1;
    int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop the child's ends: while it held the write ends of out and err, reading
    // them would never reach end of file.
    close(in[0]), close(out[1]), close(err[1]);
    int to_child = in[1], from_child = out[0], errors = err[0];
    if (spawned != 0) {
        close_fd(to_child), close_fd(from_child), close_fd(errors);
        return false;
    }
    // drain relies on EAGAIN to stop, and a blocking write of a large input could wait on a child
    // that is itself waiting for its output to be read.
    for (int fd : {to_child, from_child, errors})
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);

    size_t written = 0;
    // With nothing to write, closing at once gives the child its end of input.
    if (input_size == 0)
        close_fd(to_child);
    std::vector<unsigned char> error_bytes;
    while (to_child >= 0 || from_child >= 0 || errors >= 0) {
        pollfd fds[3];
        nfds_t count = 0;
        if (to_child >= 0)
            fds[count++] = {to_child, POLLOUT, 0};
        if (from_child >= 0)
            fds[count++] = {from_child, POLLIN, 0};
        if (errors >= 0)
            fds[count++] = {errors, POLLIN, 0};
        if (poll(fds, count, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (nfds_t k = 0; k < count; ++k) {
            // Hang-ups and errors are reported here too, though not asked for; the read or write
            // below then meets the end or the error and closes the descriptor.
            if (fds[k].revents == 0)
                continue;
            if (fds[k].fd == to_child) {
                ssize_t n = write(to_child, input + written, input_size - written);
                if (n > 0)
                    written += static_cast<size_t>(n);
                // The child closed its input early: stop feeding it.
                if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input_size)
                    close_fd(to_child);
            } else if (fds[k].fd == from_child) {
                drain(from_child, run.output);
            } else {
                drain(errors, error_bytes);
            }
        }
    }
    // After a failed poll some pipes may still be open, and closing them keeps the child from
    // waiting on us while we wait for it. Otherwise these calls do nothing.
    close_fd(to_child), close_fd(from_child), close_fd(errors);

    int status = 0;
    rusage usage = {};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    run.seconds = now_seconds() - start;
    // A child ended by signal 11 gives 139, as a shell would report it.
    run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.max_rss_kib = usage.ru_maxrss;
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec); };
    run.cpu_seconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    run.errors.assign(error_bytes.begin(), error_bytes.end());
    return true;
}

}  // namespace qelt_bench

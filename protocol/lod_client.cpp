#include "protocol/lod_client.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "protocol/request_limits.h"
#include "protocol/wire.h"

namespace qelt {

namespace {

void put_u32(unsigned char*& out, uint32_t value) {
    out[0] = static_cast<unsigned char>(value);
    out[1] = static_cast<unsigned char>(value >> 8);
    out[2] = static_cast<unsigned char>(value >> 16);
    out[3] = static_cast<unsigned char>(value >> 24);
    out += 4;
}

template <typename T>
void put_array(unsigned char*& out, const std::vector<T>& values) {
    for (T value : values) {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof(bits));
        put_u32(out, bits);
    }
}

// The tool's status for a run that could not get the memory it needed; it
// writes no message then.
constexpr int kToolOutOfMemory = 3;

// Most of a runaway diagnostic is dropped; its first line is all that is used.
constexpr size_t kMaxDiagnosticBytes = 64 * 1024;

extern "C" char** environ;

// The three pipes between this process and the tool, as seen from here.
struct ChildPipes {
    int input = -1;   // writes to the tool's stdin
    int output = -1;  // reads its stdout
    int errors = -1;  // reads its stderr
};

void close_fd(int& fd) {
    if (fd >= 0)
        close(fd);
    fd = -1;
}

std::string errno_text(int code) {
    char buffer[256];
    // The GNU strerror_r returns the text; it need not use the buffer.
    return strerror_r(code, buffer, sizeof(buffer));
}

// Starts the tool with pipes on its three standard streams. Every pipe end
// is close-on-exec, so tools started at the same time by other threads
// hold none of this child's pipes (an inherited stdin write end would keep
// the tool waiting for an end of input that never comes). Returns 0 or an
// errno value.
int spawn_tool(const std::string& tool_path, pid_t& pid, ChildPipes& pipes) {
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0)
        return errno;
    if (pipe2(out, O_CLOEXEC) != 0) {
        int code = errno;
        close(in[0]), close(in[1]);
        return code;
    }
    if (pipe2(err, O_CLOEXEC) != 0) {
        int code = errno;
        close(in[0]), close(in[1]), close(out[0]), close(out[1]);
        return code;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // The caller may have SIGPIPE blocked or ignored; the tool starts clean.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, pipe_signal;
    sigemptyset(&none);
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &pipe_signal);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    char* argv[] = {const_cast<char*>(tool_path.c_str()), nullptr};
    int code = tool_path.find('/') == std::string::npos
                   ? posix_spawnp(&pid, tool_path.c_str(), &actions, &attributes, argv, environ)
                   : posix_spawn(&pid, tool_path.c_str(), &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]), close(out[1]), close(err[1]);
    if (code != 0) {
        close(in[1]), close(out[0]), close(err[0]);
        return code;
    }
    pipes.input = in[1];
    pipes.output = out[0];
    pipes.errors = err[0];
    fcntl(pipes.input, F_SETFL, O_NONBLOCK);
    return 0;
}

// Appends what fd has ready to text, keeping at most limit bytes (the rest
// is read and dropped so that the tool never stalls on a full pipe). Closes
// fd at end of input. Returns 0 or an errno value.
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
    text.append(buffer, static_cast<size_t>(got) < room ? static_cast<size_t>(got) : room);
    return 0;
}

// Writes input to the tool while collecting its stdout and stderr, until
// both reach end of input. A tool that stops reading early (it rejected the
// request) is not a fault here: its status and message tell why. Returns 0 or
// an errno value.
int exchange(ChildPipes& pipes, const std::vector<unsigned char>& input, std::string& output,
             size_t output_limit, std::string& errors) {
    size_t written = 0;
    if (input.empty())
        close_fd(pipes.input);
    while (pipes.output >= 0 || pipes.errors >= 0) {
        pollfd fds[3];
        nfds_t count = 0;
        const int watched[3] = {pipes.input, pipes.output, pipes.errors};
        for (int fd : watched) {
            if (fd >= 0) {
                fds[count].fd = fd;
                fds[count].events = fd == pipes.input ? POLLOUT : POLLIN;
                fds[count].revents = 0;
                ++count;
            }
        }
        if (poll(fds, count, -1) < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        for (nfds_t i = 0; i < count; ++i) {
            if (fds[i].revents == 0)
                continue;
            int code = 0;
            if (fds[i].fd == pipes.input) {
                ssize_t put = write(pipes.input, input.data() + written, input.size() - written);
                if (put > 0)
                    written += static_cast<size_t>(put);
                else if (put < 0 && errno == EPIPE)
                    written = input.size();  // the tool has stopped reading
                else if (put < 0 && errno != EINTR && errno != EAGAIN)
                    code = errno;
                if (written == input.size())
                    close_fd(pipes.input);
            } else if (fds[i].fd == pipes.output) {
                code = drain(pipes.output, output, output_limit);
            } else {
                code = drain(pipes.errors, errors, kMaxDiagnosticBytes);
            }
            if (code != 0)
                return code;
        }
    }
    close_fd(pipes.input);
    return 0;
}

int wait_for(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

std::string first_line(const std::string& text) {
    size_t end = text.find('\n');
    return text.substr(0, end);
}

}  // namespace

void encode_request(const LodRequest& request, std::vector<unsigned char>& bytes) {
    size_t values = request.positions.size() + request.attributes.size() +
                    request.attribute_weights.size() + request.indices.size();
    bytes.resize(kHeaderBytes + 4 * values);
    unsigned char* out = bytes.data();
    std::memcpy(out, kMagic, kMagicBytes);
    out += kMagicBytes;
    put_u32(out, kFormatVersion);
    put_u32(out, request.vertex_count);
    put_u32(out, request.index_count);
    put_u32(out, request.attribute_count);
    put_u32(out, request.target_index_count);
    put_u32(out, request.options);
    put_u32(out, f32_bits(request.target_error));
    put_array(out, request.positions);
    put_array(out, request.attributes);
    put_array(out, request.attribute_weights);
    put_array(out, request.indices);
}

const char* request_fault(const LodRequest& r) {
    if (!request_limits_valid(r))
        return "request limits or simplification settings are invalid";
    size_t vertex_count = r.vertex_count;
    if (r.positions.size() != 3 * vertex_count ||
        r.attributes.size() != vertex_count * r.attribute_count ||
        r.attribute_weights.size() != r.attribute_count || r.indices.size() != r.index_count)
        return "request length is not canonical";
    for (float value : r.positions)
        if (!is_finite_f32(value))
            return "positions must be finite";
    for (float value : r.attributes)
        if (!is_finite_f32(value))
            return "attributes must be finite";
    bool any_positive_weight = false;
    for (float weight : r.attribute_weights) {
        if (!is_finite_f32(weight) || weight < 0.0f)
            return "attribute weights must be finite and non-negative";
        any_positive_weight = any_positive_weight || weight > 0.0f;
    }
    if (!any_positive_weight)
        return "at least one attribute weight is required";
    for (uint32_t index : r.indices)
        if (index >= r.vertex_count)
            return "an index exceeds the vertex count";
    return nullptr;
}

const char* decode_response(const unsigned char* bytes, size_t length, uint32_t vertex_count,
                            uint32_t index_count, LodResponse& response) {
    if (length < kResponseHeaderBytes || std::memcmp(bytes, kMagic, kMagicBytes) != 0)
        return "response header is invalid";
    if (load_u32(bytes + 8) != kFormatVersion)
        return "response version is not supported";
    size_t count = load_u32(bytes + 12);
    float error = load_f32(bytes + 16);
    if (count < 3 || count > index_count || count % 3 != 0 || !is_finite_f32(error) || error < 0.0f)
        return "response count or error is out of bounds";
    if (length != kResponseHeaderBytes + 4 * count)
        return "response length does not match its index count";
    response.result_error = error;
    response.indices.resize(count);
    for (size_t i = 0; i < count; ++i) {
        response.indices[i] = load_u32(bytes + kResponseHeaderBytes + 4 * i);
        if (response.indices[i] >= vertex_count)
            return "response index exceeds the vertex count";
    }
    return nullptr;
}

ToolRun run_tool(const std::string& tool_path, const LodRequest& request) {
    ToolRun run;
    if (const char* fault = request_fault(request)) {
        run.failure = fault;
        return run;
    }
    std::vector<unsigned char> input;
    encode_request(request, input);

    // A write to a tool that has already exited raises SIGPIPE in the
    // writing thread. It is blocked here, and one left pending is taken
    // back, so that the caller's handling of SIGPIPE is never disturbed.
    sigset_t pipe_signal, saved;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &saved);
    sigset_t pending_before;
    sigpending(&pending_before);
    bool was_pending = sigismember(&pending_before, SIGPIPE) == 1;

    pid_t pid = 0;
    ChildPipes pipes;
    int code = spawn_tool(tool_path, pid, pipes);
    std::string output, errors;
    if (code == 0) {
        size_t largest = kResponseHeaderBytes + 4 * static_cast<size_t>(request.index_count);
        code = exchange(pipes, input, output, largest + 1, errors);
        close_fd(pipes.input);
        close_fd(pipes.output);
        close_fd(pipes.errors);
        run.exit_status = wait_for(pid);
        if (code != 0)
            run.failure = "cannot exchange data with " + tool_path + ": " + errno_text(code);
    } else {
        run.failure = "cannot run " + tool_path + ": " + errno_text(code);
    }

    sigset_t pending;
    sigpending(&pending);
    if (!was_pending && sigismember(&pending, SIGPIPE) == 1) {
        timespec no_wait = {0, 0};
        sigtimedwait(&pipe_signal, nullptr, &no_wait);
    }
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);

    if (!run.failure.empty())
        return run;
    if (run.exit_status != 0) {
        run.failure = first_line(errors);
        if (!run.failure.empty())
            return run;
        if (run.exit_status == kToolOutOfMemory)
            run.failure = tool_path + " ran out of memory";
        else if (run.exit_status > 128)
            run.failure = tool_path + " was ended by signal " + std::to_string(run.exit_status - 128);
        else
            run.failure = tool_path + " failed with exit status " + std::to_string(run.exit_status);
        return run;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(output.data());
    if (const char* fault =
            decode_response(bytes, output.size(), request.vertex_count, request.index_count, run.response))
        run.failure = std::string("invalid response from ") + tool_path + ": " + fault;
    return run;
}

}  // namespace qelt

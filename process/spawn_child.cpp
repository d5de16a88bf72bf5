/*
 * Builds the file actions and attributes for posix_spawn around up to three pipes, starts the
 * child and hands this process's ends to the caller. A descriptor of -1 means nothing is open
 * there, and close_fd restores that value, so the error paths can close every pipe whatever was
 * reached. The string pointers passed to the spawn call borrow from argv, extra_env and environ,
 * which must stay unchanged until it returns.
 */
#include "process/spawn_child.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

extern "C" char** environ;

namespace qelt {

namespace {

struct Pipe {
    int read = -1;
    int write = -1;
};

int open_pipe(Pipe& p) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return errno;
    p.read = fds[0];
    p.write = fds[1];
    return 0;
}

void close_pipe(Pipe& p) {
    close_fd(p.read);
    close_fd(p.write);
}

// This process's environment with extra's entries in place of any of the
// same name. The pointers are into environ and extra.
std::vector<char*> child_environment(const std::vector<std::string>& extra) {
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) {
        bool replaced = false;
        for (const std::string& entry : extra) {
            size_t name = entry.find('=');
            // The comparison takes in the '=', so an entry LANG=C compares five characters and
            // replaces LANG=en but leaves LANGUAGE=en alone.
            replaced = replaced || (std::strncmp(*e, entry.c_str(), name + 1) == 0);
        }
        if (!replaced)
            env.push_back(*e);
    }
    for (const std::string& entry : extra)
        env.push_back(const_cast<char*>(entry.c_str()));
    env.push_back(nullptr);
    return env;
}

}  // namespace

void close_fd(int& fd) {
    if (fd >= 0)
        close(fd);
    fd = -1;
}

int spawn_child(const std::vector<std::string>& argv, const ChildOptions& options, pid_t& pid, ChildPipes& pipes) {
    if (argv.empty())
        return EINVAL;
    Pipe in, out, err;
    bool out_is_pipe = options.stdout_mode == ChildStdout::kPipe || options.stdout_mode == ChildStdout::kReaderGone;
    // With stdin_write_only, in keeps its -1 ends, so the caller gets pipes.input as -1 and has
    // nothing to write to.
    int code = options.stdin_write_only ? 0 : open_pipe(in);
    if (code == 0 && out_is_pipe)
        code = open_pipe(out);
    if (code == 0)
        code = open_pipe(err);
    if (code != 0) {
        close_pipe(in), close_pipe(out), close_pipe(err);
        return code;
    }
    // With the only read end closed before the start, the child's first write to stdout already
    // finds no reader.
    if (options.stdout_mode == ChildStdout::kReaderGone)
        close_fd(out.read);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.stdin_write_only)
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_WRONLY, 0);
    else
        posix_spawn_file_actions_adddup2(&actions, in.read, 0);
    if (options.stdout_mode == ChildStdout::kDevFull)
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
    else if (options.stdout_mode == ChildStdout::kClosed)
        posix_spawn_file_actions_addclose(&actions, 1);
    else
        posix_spawn_file_actions_adddup2(&actions, out.write, 1);
    // The duplicates on 0, 1 and 2 do not inherit close-on-exec, so they survive the exec while
    // the original pipe ends close.
    posix_spawn_file_actions_adddup2(&actions, err.write, 2);

    // The caller may have SIGPIPE blocked or ignored; the child starts clean,
    // in a process group of its own that a timeout or an interrupted caller
    // can kill as a whole.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, pipe_signal;
    sigemptyset(&none);
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &pipe_signal);
    // Group 0 makes the child's pid its group id, which is why exchange can call kill(-pid).
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env = child_environment(options.extra_env);
    code = argv[0].find('/') == std::string::npos
               ? posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), env.data())
               : posix_spawn(&pid, args[0], &actions, &attributes, args.data(), env.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // While this process held a write end, its reads would never reach end of file. This runs
    // after a failed start too; close_pipe then skips these ends.
    close_fd(in.read), close_fd(out.write), close_fd(err.write);
    if (code != 0) {
        close_pipe(in), close_pipe(out), close_pipe(err);
        return code;
    }
    pipes.input = in.write;
    pipes.output = out.read;
    pipes.errors = err.read;
    // A blocking write of a large input could stall exchange while the child waits for its output
    // to be read. The child's own read end stays blocking.
    if (pipes.input >= 0)
        fcntl(pipes.input, F_SETFL, O_NONBLOCK);
    return 0;
}

}  // namespace qelt

// Runs a program as a child process with its standard streams on pipes: the
// input is written while stdout and stderr are read, so neither side can
// stall the other, and the child is reaped with its status and resource use.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qelt {

// Where the child's standard output goes.
enum class ChildStdout {
    kPipe,        // collected into ChildRun::output
    kDevFull,     // /dev/full: every write fails with ENOSPC
    kClosed,      // descriptor 1 closed
    kReaderGone,  // a pipe whose read end was closed before the child started
};

struct ChildOptions {
    // NAME=value entries set in the child's environment on top of this
    // process's (an entry replaces one of the same name).
    std::vector<std::string> extra_env;
    // Standard input is /dev/null opened write-only, so every read fails;
    // the input bytes are not sent.
    bool stdin_write_only = false;
    ChildStdout stdout_mode = ChildStdout::kPipe;
    // Bytes of stdout and stderr kept; the rest is read and dropped, so a
    // child never stalls on a full pipe.
    size_t output_limit = SIZE_MAX;
    size_t errors_limit = SIZE_MAX;
    // Input goes in writes of at most chunk_bytes (0: as much as the pipe
    // takes), with pause_ms between them.
    size_t chunk_bytes = 0;
    unsigned pause_ms = 0;
    // RLIMIT_DATA of the child, 0 for none. It is set once the child has
    // started and before the first input byte is written: whatever the
    // child allocates before it reads its input is not held to it.
    size_t data_limit_bytes = 0;
    // Milliseconds from the start after which the child's process group is
    // killed; 0: no limit.
    unsigned timeout_ms = 0;
    // Once the child has exited, how long to keep reading from pipes that a
    // process it left behind still holds open.
    unsigned exit_grace_ms = 200;
};

struct ChildRun {
    // errno value when the child could not be started (exit_status is then
    // -1; a child whose limit could not be set is killed), or when writing,
    // reading or polling its pipes failed.
    int start_error = 0;
    int exchange_error = 0;
    // The exit status, 128 + the signal number when a signal ended it, or -1.
    int exit_status = -1;
    // The timeout passed and the process group was killed.
    bool timed_out = false;
    std::string output;
    std::string errors;
    // Wall time from just before the start until the child was reaped.
    double seconds = 0.0;
    // User plus system time of the child and its threads, and its ru_maxrss.
    // A child inherits the peak RSS of a large parent (see bench/launch.cpp).
    double cpu_seconds = 0.0;
    long max_rss_kib = 0;
};

// Runs argv (argv[0] looked up on PATH when it has no '/') in a process
// group of its own, feeds it input[0..input_size) and collects its output
// until it has exited. Whatever is left of its process group then is
// killed, so nothing the child started outlives the run. SIGPIPE from
// writes to a child that stopped reading is kept from the caller; the child
// starts with SIGPIPE at its default and no signal blocked. Safe to call
// from several threads at once.
ChildRun run_child(const std::vector<std::string>& argv, const unsigned char* input, size_t input_size,
                   const ChildOptions& options = {});

}  // namespace qelt

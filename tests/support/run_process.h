// Runs a program as a child process with given bytes on its standard input
// and collects its standard output, standard error and exit status.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qelt_test {

enum class StdoutMode {
    kPipe,        // collected into ProcessResult::out
    kDevFull,     // /dev/full: every write fails with ENOSPC
    kClosed,      // file descriptor 1 closed
    kReaderGone,  // a pipe whose read end was closed before the child starts
};

struct ProcessOptions {
    std::vector<std::string> args;         // argv[1..]
    std::vector<std::string> extra_env;    // NAME=value, added to the environment
    StdoutMode stdout_mode = StdoutMode::kPipe;
    size_t chunk_bytes = 0;                // 0: write input as fast as the pipe takes it
    int pause_ms = 0;                      // pause after each chunk
    size_t data_limit_bytes = 0;           // RLIMIT_DATA for the child; 0: none
    bool stdin_write_only = false;         // stdin opened write-only: every read fails
};

struct ProcessResult {
    int status = -1;   // exit status, or 128 + signal number
    std::string out;
    std::string err;
};

// Feeds input (may be null when size is 0) to program's standard input and
// waits for it to exit.
ProcessResult run_process(const std::string& program, const unsigned char* input, size_t size,
                          const ProcessOptions& options = {});

inline ProcessResult run_process(const std::string& program, const std::vector<unsigned char>& input,
                                 const ProcessOptions& options = {}) {
    return run_process(program, input.data(), input.size(), options);
}

}  // namespace qelt_test

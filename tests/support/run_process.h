// Runs a program under test as a child process (through process/'s
// run_child) with given bytes on its standard input, and collects its
// standard output, standard error and exit status.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "process/child_process.h"

namespace qelt_test {

using StdoutMode = qelt::ChildStdout;

// run_child's controls (environment, stdout, chunked input, limits) and the
// program's arguments.
struct ProcessOptions : qelt::ChildOptions {
    std::vector<std::string> args;  // argv[1..]
};

struct ProcessResult {
    int status = -1;  // exit status, or 128 + signal number; -1: never ran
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

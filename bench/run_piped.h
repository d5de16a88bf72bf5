// Runs a program with its three standard streams on pipes and times it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qelt_bench {

struct PipedRun {
    // Exit status, 128 + signal number, or -1 when it could not start.
    int exit_status = -1;
    // Wall time from just before the spawn until the child is reaped, with
    // all of its input written and all of its output read.
    double seconds = 0.0;
    std::vector<unsigned char> output;
    std::string errors;
    // ru_maxrss of the child. A child spawned from a large process inherits
    // that process's high-water mark, so this is only meaningful when the
    // parent is small (see launch.cpp).
    long max_rss_kib = 0;
    // User plus system time of the child and its threads.
    double cpu_seconds = 0.0;
};

// Runs argv (argv[0] looked up on PATH when it has no '/'), feeding it
// input and collecting what it writes; output_hint presizes the output
// buffer. Returns false when the program could not be started.
bool run_piped(const std::vector<std::string>& argv, const unsigned char* input, size_t input_size,
               size_t output_hint, PipedRun& run);

// Seconds on the monotonic clock.
double now_seconds();

// User plus system time of this process so far, in seconds.
double process_cpu_seconds();

}  // namespace qelt_bench

// qelt_bench_launch REPORT PROGRAM [ARGS...]
//
// Runs PROGRAM on the inherited standard streams and writes
// "EXIT_STATUS MAX_RSS_KIB MINOR_FAULTS" to the file REPORT. A child's ru_maxrss starts
// from the high-water mark of the process it was spawned from, so a large
// benchmark process cannot measure a child directly; this small, statically
// linked launcher adds only its own few hundred KiB.
#include <cstdio>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern "C" char** environ;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: qelt_bench_launch REPORT PROGRAM [ARGS...]\n");
        return 125;
    }
    pid_t pid;
    if (posix_spawn(&pid, argv[2], nullptr, nullptr, argv + 2, environ) != 0)
        return 126;
    int status = 0;
    rusage usage = {};
    if (wait4(pid, &status, 0, &usage) < 0)
        return 126;
    int exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::FILE* report = std::fopen(argv[1], "w");
    if (!report)
        return 126;
    std::fprintf(report, "%d %ld %ld\n", exit_status, usage.ru_maxrss, usage.ru_minflt);
    return std::fclose(report) == 0 ? exit_status : 126;
}

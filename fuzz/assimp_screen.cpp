#include "assimp_screen.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qelt_fuzz {

namespace {

// fuzz_assimp_screen, started once and again after each input it did not
// survive; a fork of the fuzzer itself would copy its sanitizer's memory
// map for every input.
struct Screen {
    pid_t pid = -1;
    int to = -1, from = -1;
};

Screen& screen() {
    static Screen running;
    return running;
}

std::string helper_path() {
    char self[4096];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        std::perror("/proc/self/exe");
        std::abort();
    }
    std::string path(self, static_cast<size_t>(length));
    return path.substr(0, path.rfind('/') + 1) + "fuzz_assimp_screen";
}

void start(Screen& s) {
    static const std::string helper = helper_path();
    int commands[2], answers[2];
    if (pipe2(commands, O_CLOEXEC) != 0 || pipe2(answers, O_CLOEXEC) != 0) {
        std::perror("pipe");
        std::abort();
    }
    std::signal(SIGPIPE, SIG_IGN);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, commands[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, answers[1], 3);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Built with the sanitizers as everything here is: a crash ends it at
    // once, and an allocation too large fails as it would under the front
    // end's cap.
    std::string options =
        "ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_abort=0:"
        "detect_leaks=0:allocator_may_return_null=1:symbolize=0";
    char* argv[] = {const_cast<char*>(helper.c_str()), nullptr};
    char* envp[] = {const_cast<char*>(options.c_str()), nullptr};
    if (posix_spawn(&s.pid, helper.c_str(), &actions, nullptr, argv, envp) != 0) {
        std::perror(helper.c_str());
        std::abort();
    }
    posix_spawn_file_actions_destroy(&actions);
    close(commands[0]);
    close(answers[1]);
    s.to = commands[1];
    s.from = answers[0];
}

AssimpOutcome finish(Screen& s, AssimpOutcome outcome) {
    if (outcome != AssimpOutcome::kCrashed)
        kill(s.pid, SIGKILL);
    int status;
    waitpid(s.pid, &status, 0);
    close(s.to);
    close(s.from);
    s = Screen();
    return outcome;
}

size_t resident_bytes(pid_t pid) {
    std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
    size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

}  // namespace

AssimpOutcome screen_assimp(const std::vector<std::string>& paths, size_t rss_limit_mb, unsigned timeout_seconds) {
    Screen& s = screen();
    if (s.pid < 0)
        start(s);
    std::string line;
    for (const std::string& path : paths)
        line += (line.empty() ? "" : "\t") + path;
    line += '\n';
    if (write(s.to, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        return finish(s, AssimpOutcome::kCrashed);
    auto start_time = std::chrono::steady_clock::now();
    for (;;) {
        pollfd answer = {s.from, POLLIN, 0};
        if (poll(&answer, 1, 1) > 0) {
            char byte = 0;
            return read(s.from, &byte, 1) == 1 ? AssimpOutcome::kSurvived : finish(s, AssimpOutcome::kCrashed);
        }
        if (resident_bytes(s.pid) > (rss_limit_mb << 20))
            return finish(s, AssimpOutcome::kOutOfMemory);
        if (std::chrono::steady_clock::now() - start_time > std::chrono::seconds(timeout_seconds))
            return finish(s, AssimpOutcome::kTimedOut);
    }
}

void keep_contained(AssimpOutcome outcome, const unsigned char* data, size_t size) {
    static std::atomic<int> told{0};
    const char* kind = outcome == AssimpOutcome::kCrashed       ? "crash"
                       : outcome == AssimpOutcome::kOutOfMemory ? "oom"
                       : outcome == AssimpOutcome::kTimedOut    ? "timeout"
                                                                : nullptr;
    if (!kind)
        return;
    if (outcome == AssimpOutcome::kOutOfMemory || told++ < 5)
        std::fprintf(stderr, "assimp in its child: %s on a %zu-byte input\n", kind, size);
    const char* folder = std::getenv("QELT_FUZZ_CONTAINED");
    if (!folder || !*folder)
        return;
    // FNV-1a: one file per distinct input.
    uint64_t hash = 1469598103934665603ull;
    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ data[i]) * 1099511628211ull;
    char name[64];
    std::snprintf(name, sizeof name, "/%s-%016llx", kind, static_cast<unsigned long long>(hash));
    if (std::FILE* f = std::fopen((std::string(folder) + name).c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
}

}  // namespace qelt_fuzz

// assimp is built without the sanitizers, so its own reads go unchecked;
// the few past its buffers that reach an intercepted call (memcpy) depend
// on what lies beyond, so the child may survive what then fails here.
// They are assimp's faults, not ours.
extern "C" const char* __asan_default_suppressions() {
    return "interceptor_via_lib:libassimp.so\n";
}

// assimp leaks on some of its failures: its own affair (the reader's
// process ends after one file), not ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libassimp.so\n";
}

extern "C" const char* __lsan_default_options() {
    return "print_suppressions=0";
}

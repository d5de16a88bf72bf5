// The progress line: written on a terminal and erased after, never when
// stderr is not a terminal.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include "mesh/summary/progress.h"
#include "mesh_fixtures.h"
#include "mesh_test_files.h"

namespace {

using qelt_mesh_test::TempDir;

// Runs qelt-lod-mesh with a terminal on all three standard streams and
// keeps everything it wrote there in seen. Returns false when no
// pseudo-terminal can be had.
bool run_on_terminal(const std::vector<std::string>& args, int& status, std::string& seen) {
    std::vector<std::string> strings = {qelt_mesh_test::lod_mesh_path()};
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : strings)
        argv.push_back(&s[0]);
    argv.push_back(nullptr);
    int terminal = -1;
    pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid < 0)
        return false;
    if (pid == 0) {
        execv(argv[0], argv.data());
        _exit(127);
    }
    char buffer[4096];
    ssize_t got;
    // Reading ends with EIO once the child side of the terminal is closed.
    while ((got = read(terminal, buffer, sizeof(buffer))) > 0)
        seen.append(buffer, static_cast<size_t>(got));
    close(terminal);
    int raw = 0;
    waitpid(pid, &raw, 0);
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return true;
}

TEST(Progress, ShownOnATerminalOnly) {
    TempDir dir;
    std::string input = dir.file("ball.obj");
    qelt_mesh_test::write_file(input, qelt_mesh_test::sphere_obj(12, 16));
    std::vector<std::string> args = {"--lods", "0.5,0.25", "-o", dir.file("out"), input};
    int status = -1;
    std::string terminal;
    if (!run_on_terminal(args, status, terminal))
        GTEST_SKIP() << "no pseudo-terminal to run on: " << std::strerror(errno);
    EXPECT_EQ(status, 0);
    EXPECT_NE(terminal.find("\rqelt-lod-mesh: 0/2 levels, 0/1 files\033[K"), std::string::npos);
    EXPECT_NE(terminal.find("\rqelt-lod-mesh: 2/2 levels, 1/1 files\033[K"), std::string::npos);
    // Erased before the summary starts.
    size_t erase = terminal.rfind("\r\033[K");
    ASSERT_NE(erase, std::string::npos);
    EXPECT_LT(erase, terminal.find("level  target"));

    qelt_test::ProcessResult piped = qelt_mesh_test::run_lod_mesh(args);
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err, "");
}

// The line never reaches the terminal's last column, so it never wraps.
TEST(Progress, FitsTheTerminalWidth) {
    struct Case {
        size_t width;
        std::string text;
    };
    const Case cases[] = {
        {80, "qelt-lod-mesh: 12/300 levels, 3/100 files"},
        {42, "qelt-lod-mesh: 12/300 levels, 3/100 files"},
        {41, "12/300 levels, 3/100 files"},
        {20, "12/300"},
        {6, ""},
        {0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qelt_mesh::progress_text(12, 300, 3, 100, c.width), c.text) << c.width;
}

}  // namespace

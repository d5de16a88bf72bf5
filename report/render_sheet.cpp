/*
 * Runs the sheet script under node as a child process and turns its outcome into an empty string
 * or a fault. The script is looked up relative to the program's folder, and the child's stderr
 * comes back through a pipe. That pipe is read to its end before the child is waited for, and its
 * last line becomes the fault if the child failed.
 */
#include "report/render_sheet.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "files/program_folder.h"

extern char** environ;

namespace qelt_report {

namespace {

// The last line the renderer wrote, which says what went wrong.
std::string last_line(const std::string& text) {
    // Trailing line breaks are dropped first: "a\nb\r\n" gives "b", and text of line breaks alone
    // gives an empty string.
    size_t end = text.find_last_not_of("\r\n");
    if (end == std::string::npos)
        return "";
    size_t start = text.rfind('\n', end);
    return text.substr(start == std::string::npos ? 0 : start + 1, end + 1 - (start == std::string::npos ? 0 : start + 1));
}

// The renderer comes with the program, in share/qelt-lod-mesh: in the
// program's own folder in the build tree, in the folder above it when
// installed (PREFIX/bin beside PREFIX/share).
const char kSheetScript[] = "share/qelt-lod-mesh/sheet.js";

std::string find_sheet_script(const std::string& program_folder) {
    // The paths are joined without a separator, so program_folder must end in a slash. An empty
    // folder finds nothing, which keeps the search out of the current directory.
    for (const std::string& script : {program_folder + kSheetScript, program_folder + "../" + kSheetScript})
        if (!program_folder.empty() && access(script.c_str(), R_OK) == 0)
            return script;
    return "";
}

}  // namespace

std::string render_sheet(const std::string& html_path, const std::string& png_path) {
    std::string folder = qelt_mesh::program_folder();
    std::string script = find_sheet_script(folder);
    if (script.empty())
        return "cannot find the sheet renderer (" + std::string(kSheetScript) + " in " + folder +
               " or the folder above it)";
    std::vector<std::string> args = {"node", script, html_path, png_path};
    // These pointers lead into the strings of args, which must stay unchanged until the spawn.
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(&arg[0]);
    argv.push_back(nullptr);

    int pipe_fds[2];
    // Close-on-exec keeps the pipe's own descriptors out of the renderer; the copy made on stderr
    // does not inherit the flag and stays open.
    if (pipe2(pipe_fds, O_CLOEXEC) != 0)
        return std::strerror(errno);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, "node", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end has to go, or the read loop below would never see the end of the
    // pipe.
    close(pipe_fds[1]);
    if (spawned != 0) {
        close(pipe_fds[0]);
        // posix_spawnp returns its error number, so errno is not consulted here.
        return "cannot run node: " + std::string(std::strerror(spawned));
    }
    std::string errors;
    char buffer[4096];
    // Draining comes before waitpid because a child blocked on a full pipe would never exit.
    while (true) {
        ssize_t got = read(pipe_fds[0], buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        errors.append(buffer, static_cast<size_t>(got));
    }
    close(pipe_fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return "";
    std::string line = last_line(errors);
    if (!line.empty())
        return line;
    // Reached when the renderer failed without leaving a line of text.
    return WIFSIGNALED(status) ? "the renderer was killed by signal " + std::to_string(WTERMSIG(status))
                               : "the renderer failed with status " + std::to_string(WEXITSTATUS(status));
}

}  // namespace qelt_report

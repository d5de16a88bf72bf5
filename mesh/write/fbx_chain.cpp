#include "mesh/write/fbx_chain.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "files/file_access.h"
#include "files/output_files.h"
#include "files/paths.h"
#include "files/private_folder.h"
#include "mesh/write/fbx_scripts.h"
#include "process/child_process.h"

namespace qelt_mesh {

namespace {

const char kBlenderName[] = "blender";
// How lods_to_fbx.py starts the line that says why it failed.
const char kScriptPrefix[] = "lods_to_fbx: ";
// Blender holds the whole chain several times over while it converts it;
// a runaway stops here.
constexpr size_t kBlenderMemoryBytes = size_t(8) << 30;
// The chain read back: as much as an input may be.
constexpr size_t kMaxChainBytes = kDefaultMaxInputBytes;
// A line of Blender's quoted in a message.
constexpr size_t kMaxLineBytes = 300;

bool is_program(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// name in the first folder of PATH that has it as a program; an empty
// entry (the working folder) is not searched.
std::string on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "";
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        std::string folder = folders.substr(start, end - start);
        if (!folder.empty() && is_program(join_path(folder, name)))
            return join_path(folder, name);
        start = end + 1;
    }
    return "";
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.find_first_not_of(" \t") != std::string::npos)
            lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// Why a run that did not end well failed, in one line: the script's own
// line, else the last line Blender wrote on stderr, else its status.
std::string failure_line(const qelt::ChildRun& run) {
    std::vector<std::string> lines = lines_of(run.errors);
    std::string line;
    for (auto it = lines.rbegin(); it != lines.rend() && line.empty(); ++it)
        if (it->compare(0, sizeof kScriptPrefix - 1, kScriptPrefix) == 0)
            line = it->substr(sizeof kScriptPrefix - 1);
    if (line.empty() && !lines.empty())
        line = lines.back();
    if (line.empty())
        line = run.exit_status > 128 ? "stopped on signal " + std::to_string(run.exit_status - 128)
                                     : "failed with status " + std::to_string(run.exit_status);
    return line.size() > kMaxLineBytes ? line.substr(0, kMaxLineBytes) + "..." : line;
}

// The run in folder: the scripts and the .glb written there, Blender run,
// the chain read back.
std::string run_blender(const std::string& blender, const std::string& folder, const std::string& lod_file,
                        const std::string& output_path, const std::string& stamp, unsigned timeout_seconds,
                        std::string& fbx) {
    std::vector<EmbeddedScript> scripts = fbx_export_scripts();
    for (const EmbeddedScript& script : scripts) {
        std::string fault = write_file_atomically(join_path(folder, script.name), script.text);
        if (!fault.empty())
            return fault;
    }
    std::string glb = join_path(folder, "lods.glb");
    std::string chain = join_path(folder, file_name_of(output_path));
    std::string fault = write_file_atomically(glb, lod_file);
    if (!fault.empty())
        return fault;
    qelt::ChildOptions options;
    options.stdin_write_only = true;
    options.output_limit = 64 << 10;
    options.errors_limit = 256 << 10;
    options.data_limit_bytes = kBlenderMemoryBytes;
    options.timeout_ms = timeout_seconds * 1000u;
    qelt::ChildRun run = qelt::run_child({blender, "-b", "--factory-startup", "-noaudio", "--python-exit-code", "1",
                                          "--python", join_path(folder, scripts[0].name), "--", glb, chain, stamp},
                                         nullptr, 0, options);
    if (run.start_error != 0)
        return "cannot run " + blender + ": " + std::strerror(run.start_error);
    if (run.timed_out)
        return "blender took longer than " + std::to_string(timeout_seconds) + " s";
    if (run.exit_status != 0)
        return "blender: " + failure_line(run);
    fault = read_regular_file(chain, kMaxChainBytes, fbx);
    return fault.empty() ? "" : "blender wrote no readable file: " + fault;
}

}  // namespace

bool wants_fbx_chain(MeshFormat format, bool one_file) {
    return format == MeshFormat::kFbx && one_file;
}

std::string fbx_chain_path(const std::string& lod_file_path) {
    std::string name = file_name_of(lod_file_path);
    size_t dot = name.rfind('.');
    std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    return lod_file_path.substr(0, lod_file_path.size() - name.size()) + stem + ".fbx";
}

std::string find_blender(const std::string& given) {
    if (given.empty())
        return on_path(kBlenderName);
    if (given.find('/') == std::string::npos)
        return on_path(given);
    return is_program(given) ? given : "";
}

std::string blender_missing_note(const std::string& given) {
    if (given.empty())
        return "FBX chain not written: blender not found (install Debian's blender, or give --blender PATH)";
    return "FBX chain not written: --blender " + given + ": not found";
}

std::string make_fbx_chain(const std::string& blender, const std::string& lod_file, const std::string& output_path,
                           const std::string& stamp, unsigned timeout_seconds, std::string& fbx) {
    // A folder of its own: no path an input names, nothing another run
    // sees, all of it removed whatever happens.
    std::string folder;
    std::string fault = make_private_folder("qelt-fbx-chain.", folder);
    if (fault.empty()) {
        fault = run_blender(blender, folder, lod_file, output_path, stamp, timeout_seconds, fbx);
        remove_private_folder(folder);
    }
    return fault.empty() ? "" : "cannot write " + output_path + ": " + fault;
}

}  // namespace qelt_mesh

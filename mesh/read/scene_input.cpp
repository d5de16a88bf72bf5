/*
 * Has a child process convert a scene file to binary glTF, then parses the child's standard output
 * into the model. The child reports through its exit status and through prefixed lines on its
 * error stream. Those lines are picked out before the status is looked at, as they serve both
 * outcomes: the last may explain a failure, and the notes are passed on after a success.
 */
#include "mesh/read/scene_input.h"

#include <cstring>

#include "mesh/read/gltf_read.h"
#include "process/child_process.h"

namespace qelt_mesh {

namespace {

const char kPrefix[] = "qelt-scene-read: ";
const char kNote[] = "note: ";

// The reader's lines without its name: its message, or its notes.
std::vector<std::string> reader_lines(const std::string& errors) {
    // Lines without the prefix are dropped: "qelt-scene-read: note: x", then "other", gives the
    // single line "note: x".
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < errors.size()) {
        size_t end = errors.find('\n', start);
        std::string line = errors.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (line.compare(0, sizeof kPrefix - 1, kPrefix) == 0)
            lines.push_back(line.substr(sizeof kPrefix - 1));
        start = end == std::string::npos ? errors.size() : end + 1;
    }
    return lines;
}

}  // namespace

std::string read_scene_input(const std::string& reader, unsigned timeout_seconds,
                             const std::vector<std::string>& allow_outside, MeshFile& file,
                             std::vector<std::string>& notes) {
    std::vector<std::string> argv = {reader};
    for (const std::string& root : allow_outside)
        argv.insert(argv.end(), {"--allow-outside", root});
    // "--" keeps an input named like an option an input.
    argv.insert(argv.end(), {"--", file.path});
    qelt::ChildOptions options;
    options.stdin_write_only = true;
    // One byte over what is accepted, so that output of exactly the limit can be told from output
    // that is too long.
    options.output_limit = kDefaultMaxInputBytes + 1;
    options.errors_limit = 64 << 10;
#ifndef __SANITIZE_ADDRESS__
    // A sanitizer build's reader reserves its shadow memory past any such
    // cap: there the timeout alone holds it.
    options.data_limit_bytes = kSceneReaderMemoryBytes;
#endif
    options.timeout_ms = timeout_seconds * 1000u;
    qelt::ChildRun run = qelt::run_child(argv, nullptr, 0, options);
    std::vector<std::string> lines = reader_lines(run.errors);
    // A failed start and a timeout are tested before the exit status, so they are reported as such
    // whatever status the run carries.
    if (run.start_error != 0)
        return "cannot run " + reader + " to read it: " + std::string(strerror(run.start_error));
    if (run.timed_out)
        return "reading it took longer than " + std::to_string(timeout_seconds) + " s";
    if (run.exit_status == 3)
        return "reading it needs more memory than " + std::to_string(kSceneReaderMemoryBytes >> 20) + " MiB";
    if (run.exit_status != 0) {
        // A note in last place does not explain the failure, so the status is reported instead.
        if (!lines.empty() && lines.back().compare(0, sizeof kNote - 1, kNote) != 0)
            return lines.back();
        // Above 128 the status is taken as 128 plus a signal number: 139 is reported as signal 11.
        if (run.exit_status > 128)
            return "its reader stopped on signal " + std::to_string(run.exit_status - 128);
        return "its reader failed (status " + std::to_string(run.exit_status) + ")";
    }
    if (run.output.size() > kDefaultMaxInputBytes)
        return "its reader wrote more than " + std::to_string(kDefaultMaxInputBytes >> 20) + " MiB";
    // Notes are handed over before the output is parsed, so they are kept even if parsing fails.
    for (const std::string& line : lines)
        if (line.compare(0, sizeof kNote - 1, kNote) == 0)
            notes.push_back(line.substr(sizeof kNote - 1));
    std::string fault = read_gltf_bytes(run.output, true, file.access, file.model, file.gltf);
    return fault.empty() ? "" : "as its reader wrote it: " + fault;
}

}  // namespace qelt_mesh

// qelt-lod-mesh as a pipeline: read the input, build its requests, run them
// through the tool, write the levels, report them.
#include "mesh/front_end.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "mesh/build_requests.h"
#include "mesh/file_access.h"
#include "mesh/find_tool.h"
#include "mesh/interrupt.h"
#include "mesh/mesh_file.h"
#include "mesh/options.h"
#include "mesh/output_files.h"
#include "mesh/paths.h"
#include "mesh/run_requests.h"
#include "mesh/summary.h"

namespace qelt_mesh {

namespace {

int fail(int status, const std::string& message) {
    // An interrupted run says so once, at the end, instead of reporting the
    // tools it killed.
    if (interrupt_signal() == 0)
        std::fprintf(stderr, "qelt-lod-mesh: %s\n", message.c_str());
    return status;
}

// Gives any closed standard stream /dev/null, so that no pipe or file this
// program opens lands on one of them. Returns whether stdout was open.
bool open_standard_streams() {
    bool stdout_open = fcntl(STDOUT_FILENO, F_GETFD) != -1;
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1)
            open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    }
    return stdout_open;
}

std::string read_input(const std::string& path, const Options& options, MeshFile& file) {
    MeshFormat format = format_of(path);
    if (format == MeshFormat::kUnknown)
        return path + ": not a file type this reads (.obj, .gltf or .glb)";
    FileAccessPolicy policy;
    for (const std::string& root : options.allow_outside) {
        std::string fault = add_allowed_root(root, policy);
        if (!fault.empty())
            return fault;
    }
    std::string fault = set_input_folder(path, policy);
    if (fault.empty())
        fault = read_mesh_file(path, format, policy, file);
    return fault.empty() ? "" : path + ": " + fault;
}

// Every request at every level, level by level; runs[l * requests + r] is
// request r at level l.
std::vector<RequestRun> run_levels(const Options& options, const std::vector<MeshRequest>& requests) {
    size_t total_triangles = 0;
    for (const MeshRequest& request : requests)
        total_triangles += request.request.indices.size() / 3;
    std::vector<RequestJob> jobs;
    for (const LevelTarget& level : options.levels)
        for (const MeshRequest& request : requests)
            jobs.push_back(RequestJob{&request.request, target_index_count(level, request, total_triangles)});
    std::string tool = options.tool.empty() ? default_tool_path() : options.tool;
    size_t workers = options.jobs ? options.jobs : default_jobs();
    return run_requests(tool, jobs, workers, isatty(STDERR_FILENO) == 1, options.timeout_seconds * 1000u);
}

// Reports the first request that failed, in level order.
int report_run_failure(const std::vector<RequestRun>& runs, const Options& options,
                       const std::vector<MeshRequest>& requests) {
    size_t count = requests.size();
    for (size_t j = 0; j < runs.size(); ++j) {
        const RequestRun& r = runs[j];
        if (!r.ran || r.run.failure.empty())
            continue;
        const LevelTarget& level = options.levels[j / count];
        std::string where = "level " + std::to_string(j / count + 1) + " (" + level.text + ")";
        if (count > 1)
            where += ", " + requests[j % count].label;
        bool memory = r.out_of_memory || r.run.exit_status == kExitOutOfMemory;
        return fail(memory ? kExitOutOfMemory : kExitFailure, where + ": " + r.run.failure);
    }
    return kExitSuccess;
}

// Stages each level as its own file, NAME_lodN.EXT beside the others, and
// commits them together; paths gets each level's final path.
std::string write_levels(const Options& options, const MeshFile& input, const std::vector<MeshRequest>& requests,
                         const std::vector<RequestRun>& runs, OutputFiles& files, std::vector<std::string>& paths) {
    std::string stem, extension;
    split_extension(file_name_of(options.input), stem, extension);
    std::string fault = open_output(options.output_dir, files);
    for (size_t l = 0; fault.empty() && l < options.levels.size(); ++l) {
        PartIndices level(input.model.parts.size());
        for (size_t r = 0; r < requests.size(); ++r)
            add_level_triangles(requests[r], runs[l * requests.size() + r].run.response.indices, level);
        std::string bytes;
        fault = level_bytes(input, level, options.output_dir, bytes);
        if (fault.empty())
            fault = stage_file(files, stem + "_lod" + std::to_string(l + 1) + extension, bytes);
        if (fault.empty())
            paths.push_back(files.staged.back().final_path);
    }
    return fault.empty() ? commit_files(files) : fault;
}

int report_levels(const Options& options, const std::vector<MeshRequest>& requests,
                  const std::vector<RequestRun>& runs, const std::vector<std::string>& paths) {
    std::vector<SummaryRow> rows = {source_row(requests, options.input)};
    for (size_t l = 0; l < options.levels.size(); ++l)
        rows.push_back(level_row(l + 1, options.levels[l], requests, &runs[l * requests.size()], paths[l]));
    std::string table = format_summary(rows);
    bool printed = std::fwrite(table.data(), 1, table.size(), stdout) == table.size();
    if (std::fflush(stdout) != 0 || !printed)
        return fail(kExitFailure, "cannot write the summary to stdout");
    return kExitSuccess;
}

int run(int argc, char** argv, OutputFiles& files) {
    if (!open_standard_streams())
        return fail(kExitFailure, "cannot write the summary to stdout");
    Options options;
    std::string fault = parse_options(argc, argv, options);
    if (!fault.empty())
        return fail(kExitFailure, fault);
    if (options.help) {
        std::fputs(usage_text(), stdout);
        return std::fflush(stdout) == 0 ? kExitSuccess : kExitFailure;
    }

    MeshFile input;
    fault = read_input(options.input, options, input);
    if (!fault.empty())
        return fail(kExitFailure, fault);
    std::vector<MeshRequest> requests;
    fault = build_requests(input.model, options.request, requests);
    if (!fault.empty())
        return fail(kExitFailure, options.input + ": " + fault);
    std::vector<RequestRun> runs = run_levels(options, requests);
    int status = report_run_failure(runs, options, requests);
    if (status != kExitSuccess)
        return status;
    std::vector<std::string> paths;
    fault = write_levels(options, input, requests, runs, files, paths);
    if (!fault.empty())
        return fail(kExitFailure, fault);
    return report_levels(options, requests, runs, paths);
}

}  // namespace

int run_front_end(int argc, char** argv) {
    OutputFiles files;
    int status = kExitOutOfMemory;
    try {
        status = run(argc, argv, files);
    } catch (const std::bad_alloc&) {
        fail(kExitOutOfMemory, "out of memory");
    }
    // Nothing of a failed or interrupted run stays; a successful one drops
    // the files it replaced.
    int signal_number = interrupt_signal();
    if (status != kExitSuccess || signal_number != 0)
        discard_files(files);
    else
        finish_files(files);
    if (signal_number != 0) {
        std::fprintf(stderr, "qelt-lod-mesh: stopped by %s; no level written\n", interrupt_name(signal_number));
        return 128 + signal_number;
    }
    return status;
}

}  // namespace qelt_mesh

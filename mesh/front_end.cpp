#include "mesh/front_end.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <new>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "mesh/find_tool.h"
#include "mesh/gltf_source.h"
#include "mesh/obj_source.h"
#include "mesh/options.h"
#include "mesh/output_files.h"
#include "mesh/read_file.h"
#include "mesh/run_requests.h"
#include "mesh/summary.h"
#include "report/report.h"

namespace qelt_mesh {

namespace {

enum class Format { kObj, kGltf, kGlb, kUnknown };

struct Source {
    Format format = Format::kUnknown;
    ObjSource obj;
    GltfSource gltf;
    std::vector<MeshPart> parts;
};

int fail(int status, const std::string& message) {
    std::fprintf(stderr, "qelt-lod-mesh: %s\n", message.c_str());
    return status;
}

std::string lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The name up to its last '.', and from it on.
void split_extension(const std::string& name, std::string& stem, std::string& extension) {
    size_t dot = name.rfind('.');
    stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    extension = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
}

Format format_of(const std::string& extension) {
    std::string e = lower(extension);
    return e == ".obj" ? Format::kObj : e == ".gltf" ? Format::kGltf : e == ".glb" ? Format::kGlb : Format::kUnknown;
}

// Each part's share of a level, in triangles: at least one, at most all.
uint32_t target_indices(const LevelTarget& level, const MeshPart& part, size_t total_triangles) {
    size_t triangles = part.request.indices.size() / 3;
    double wanted = level.is_ratio ? level.ratio * static_cast<double>(triangles)
                                   : static_cast<double>(level.triangles) * static_cast<double>(triangles) /
                                         static_cast<double>(total_triangles);
    double clamped = std::min(std::max(std::round(wanted), 1.0), static_cast<double>(triangles));
    return static_cast<uint32_t>(3 * static_cast<size_t>(clamped));
}

uint32_t option_bits(const Options& options) {
    return (options.lock_border ? qelt::kOptionLockBorder : 0u) | (options.regularize ? qelt::kOptionRegularizeLight : 0u);
}

size_t distinct(const std::vector<uint32_t>& indices) {
    std::vector<uint32_t> sorted = indices;
    std::sort(sorted.begin(), sorted.end());
    return static_cast<size_t>(std::unique(sorted.begin(), sorted.end()) - sorted.begin());
}

std::string read_source(const std::string& path, const AttributeWeights& weights, Source& source) {
    if (source.format == Format::kObj) {
        source.parts.resize(1);
        return read_obj(path, weights, source.obj, source.parts[0]);
    }
    return read_gltf(path, source.format == Format::kGlb, weights, source.gltf, source.parts);
}

std::string level_bytes(const Source& source, const std::vector<const std::vector<uint32_t>*>& indices,
                        const std::string& output_dir, std::string& bytes) {
    if (source.format == Format::kObj) {
        bytes = write_obj(source.obj, *indices[0], output_dir);
        return "";
    }
    return write_gltf(source.gltf, indices, output_dir, bytes);
}

// Reports the first request that failed, in level order.
int report_run_failure(const std::vector<RequestRun>& runs, const Options& options, const Source& source) {
    size_t parts = source.parts.size();
    for (size_t j = 0; j < runs.size(); ++j) {
        const RequestRun& r = runs[j];
        if (!r.ran || r.run.failure.empty())
            continue;
        const LevelTarget& level = options.levels[j / parts];
        std::string where = "level " + std::to_string(j / parts + 1) + " (" + level.text + ")";
        if (parts > 1)
            where += ", " + source.parts[j % parts].label;
        bool memory = r.out_of_memory || r.run.exit_status == kExitOutOfMemory;
        return fail(memory ? kExitOutOfMemory : kExitFailure, where + ": " + r.run.failure);
    }
    return kExitSuccess;
}

// --report and --sheet (report/), from the summary's rows. A sheet that
// fails takes the report written before it away too.
std::string write_pictures(const Options& options, const std::vector<SummaryRow>& rows) {
    std::vector<qelt_report::ReportModel> models;
    for (const SummaryRow& row : rows)
        models.push_back({row.level == "0" ? "source" : "level " + row.level + " (" + row.target + ")", row.file,
                          row.triangles, row.vertices, row.error, row.error_units});
    std::string fault = options.report_html.empty() ? "" : qelt_report::write_report(models, options.report_html);
    if (fault.empty() && !options.sheet_png.empty()) {
        fault = qelt_report::write_sheet(models, options.sheet_png);
        if (!fault.empty() && !options.report_html.empty())
            std::remove(options.report_html.c_str());
    }
    return fault;
}

int write_levels(const Options& options, const Source& source, const std::vector<RequestRun>& runs,
                 OutputFiles& files) {
    std::string stem, extension;
    split_extension(file_name_of(options.input), stem, extension);
    size_t parts = source.parts.size();
    std::vector<SummaryRow> rows(1);
    rows[0].level = "0";
    rows[0].target = "source";
    for (const MeshPart& part : source.parts) {
        rows[0].triangles += part.request.indices.size() / 3;
        rows[0].vertices += part.request.vertex_count;
    }
    rows[0].file = options.input;

    std::string fault = open_output(options.output_dir, files);
    if (!fault.empty())
        return fail(kExitFailure, fault);
    for (size_t l = 0; l < options.levels.size(); ++l) {
        SummaryRow row;
        row.level = std::to_string(l + 1);
        row.target = options.levels[l].text;
        row.seconds = 0.0;
        std::vector<const std::vector<uint32_t>*> indices;
        for (size_t p = 0; p < parts; ++p) {
            const RequestRun& run = runs[l * parts + p];
            const std::vector<uint32_t>& level_indices = run.run.response.indices;
            indices.push_back(&level_indices);
            row.triangles += level_indices.size() / 3;
            row.vertices += distinct(level_indices);
            double error = run.run.response.result_error;
            row.error = std::max(row.error, error);
            row.error_units = std::max(row.error_units, error * source.parts[p].extent);
            row.seconds += run.seconds;
        }
        std::string bytes;
        fault = level_bytes(source, indices, options.output_dir, bytes);
        std::string name = stem + "_lod" + std::to_string(l + 1) + extension;
        if (fault.empty())
            fault = stage_file(files, name, bytes);
        if (!fault.empty())
            return fail(kExitFailure, fault);
        row.file = files.staged.back().final_path;
        rows.push_back(row);
    }
    fault = commit_files(files);
    if (fault.empty())
        fault = write_pictures(options, rows);
    if (!fault.empty())
        return fail(kExitFailure, fault);
    std::string table = format_summary(rows);
    bool printed = std::fwrite(table.data(), 1, table.size(), stdout) == table.size();
    if (std::fflush(stdout) != 0 || !printed)
        return fail(kExitFailure, "cannot write the summary to stdout");
    return kExitSuccess;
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

    Source source;
    std::string stem, extension;
    split_extension(file_name_of(options.input), stem, extension);
    source.format = format_of(extension);
    if (source.format == Format::kUnknown)
        return fail(kExitFailure, options.input + ": not a file type this reads (.obj, .gltf or .glb)");
    fault = read_source(options.input, options.weights, source);
    if (!fault.empty())
        return fail(kExitFailure, options.input + ": " + fault);

    size_t total_triangles = 0;
    for (MeshPart& part : source.parts) {
        fault = part_limit_fault(part);
        if (!fault.empty())
            return fail(kExitFailure, options.input + ": " + fault);
        part.request.options = option_bits(options);
        part.request.target_error = options.target_error;
        part.request.target_index_count = part.request.index_count;
        if (const char* request_fault = qelt::request_fault(part.request))
            return fail(kExitFailure, options.input + ": " + part.label + ": " + request_fault);
        total_triangles += part.request.indices.size() / 3;
    }

    std::vector<RequestJob> jobs;
    for (const LevelTarget& level : options.levels)
        for (const MeshPart& part : source.parts)
            jobs.push_back(RequestJob{&part.request, target_indices(level, part, total_triangles)});
    std::string tool = options.tool.empty() ? default_tool_path() : options.tool;
    size_t workers = options.jobs ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
    std::vector<RequestRun> runs = run_requests(tool, jobs, workers, isatty(STDERR_FILENO) == 1);
    int status = report_run_failure(runs, options, source);
    if (status != kExitSuccess)
        return status;
    return write_levels(options, source, runs, files);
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
    if (status != kExitSuccess)
        discard_files(files);
    return status;
}

}  // namespace qelt_mesh

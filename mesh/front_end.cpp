// qelt-lod-mesh as a pipeline: list the inputs and plan their outputs, then
// per input (several at once) read it, build its requests, run them through
// the tool, write the levels; then report every input.
#include "mesh/front_end.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <new>
#include <set>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "mesh/balance_targets.h"
#include "mesh/build_requests.h"
#include "mesh/file_access.h"
#include "mesh/find_tool.h"
#include "mesh/input_files.h"
#include "mesh/input_list.h"
#include "mesh/interrupt.h"
#include "mesh/level_deviation.h"
#include "mesh/mesh_file.h"
#include "mesh/options.h"
#include "mesh/output_files.h"
#include "mesh/paths.h"
#include "mesh/progress.h"
#include "mesh/run_requests.h"
#include "mesh/small_parts.h"
#include "mesh/stamp.h"
#include "mesh/summary.h"
#include "report/report.h"
#include "report/report.h"

namespace qelt_mesh {

namespace {

const char kCollapse[] = "simplifier returned an invalid bounded result";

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

std::string join(const std::string& directory, const std::string& name) {
    return directory.empty() || directory.back() == '/' ? directory + name : directory + '/' + name;
}

// Reads an input of a known format; the files it refers to are read
// through the file access policy: its own folder and --allow-outside.
std::string read_input(const std::string& path, MeshFormat format, const Options& options, MeshFile& file) {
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

// One input and what this run does with it.
struct InputPlan {
    InputItem item;
    MeshFormat format = MeshFormat::kUnknown;
    bool one_file = false;             // every level in NAME_lods.EXT
    std::vector<std::string> outputs;  // the level files' paths
    std::string stamp;
    bool fresh = false;  // every output holds this run's stamp
    bool skip = false;
    std::string fault;  // found while planning
};

struct Shared {
    const Options& options;
    std::string tool;
    size_t tool_workers = 1;  // per input
    Progress progress;
    explicit Shared(const Options& o) : options(o) {}
};

// Where an input's levels go, and whether it is up to date.
void plan_input(const Options& options, InputPlan& plan) {
    plan.format = format_of(plan.item.path);
    if (plan.format == MeshFormat::kUnknown)
        return;
    std::string stem, extension;
    split_extension(file_name_of(plan.item.path), stem, extension);
    plan.one_file = plan.format != MeshFormat::kObj && !options.separate;
    if (plan.one_file)
        plan.outputs.push_back(join(plan.item.output_dir, stem + "_lods" + extension));
    else
        for (size_t l = 0; l < options.levels.size(); ++l)
            plan.outputs.push_back(join(plan.item.output_dir, stem + "_lod" + std::to_string(l + 1) + extension));
    plan.fault = make_stamp(options, plan.item.path, plan.stamp);
    if (!plan.fault.empty() || options.force)
        return;
    plan.fresh = std::all_of(plan.outputs.begin(), plan.outputs.end(),
                             [&](const std::string& path) { return holds_stamp(path, plan.stamp); });
    // Pictures are drawn from the run's own figures, so an input asked
    // for them runs again; its up-to-date levels come out the same.
    plan.skip = plan.fresh && options.report_html.empty() && options.sheet_png.empty();
}

// The run stops before anything is written when an output exists that
// this run would replace without --force, or two inputs share an output.
std::string check_outputs(const Options& options, const std::vector<InputPlan>& plans) {
    std::set<std::string> seen;
    for (const InputPlan& plan : plans) {
        for (const std::string& path : plan.outputs) {
            if (!seen.insert(path).second)
                return "two inputs would write " + path + " (give them separate output folders)";
            if (plan.fresh || options.force)
                continue;
            if (access(path.c_str(), F_OK) == 0)
                return path + " exists (give --force to replace it)";
        }
    }
    return "";
}

bool is_collapse(const RequestRun& run) {
    const std::string& failure = run.run.failure;
    size_t n = sizeof(kCollapse) - 1;
    return run.ran && run.run.exit_status == kExitFailure && failure.size() >= n &&
           failure.compare(failure.size() - n, n, kCollapse) == 0;
}

double asset_extent(const MeshModel& model) {
    float low[3] = {0, 0, 0}, high[3] = {0, 0, 0};
    bool any = false;
    for (const MeshPart& part : model.parts) {
        for (size_t v = 0; v + 2 < part.positions.size(); v += 3) {
            for (int a = 0; a < 3; ++a) {
                float x = part.positions[v + static_cast<size_t>(a)];
                low[a] = any ? std::min(low[a], x) : x;
                high[a] = any ? std::max(high[a], x) : x;
            }
            any = true;
        }
    }
    return std::max({high[0] - low[0], high[1] - low[1], high[2] - low[2]});
}

// What a run of every level gives: per level and request the triangles
// kept and their error, and which requests collapsed.
struct LevelRuns {
    std::vector<RequestRun> runs;      // runs[l * requests + r]
    std::vector<uint32_t> targets;     // index counts, same order
    std::vector<bool> collapsed;
    std::string failure;               // the first real failure
    int status = kExitSuccess;
};

// How many thresholds a level's shares are probed at (balance_targets.h).
constexpr size_t kBalanceProbes = 12;
// How many times a level's bracket of probes is halved.
constexpr size_t kBalanceSteps = 4;

// Probes every request at each threshold (balance_targets.h). A request
// that simplifies to nothing kept 0. Returns false when a run failed for
// another reason.
bool probe_requests(const Shared& shared, const std::vector<MeshRequest>& requests,
                    const std::vector<double>& thresholds, std::vector<std::vector<size_t>>& triangles) {
    std::vector<RequestJob> jobs;
    for (double threshold : thresholds) {
        for (const MeshRequest& request : requests) {
            RequestJob job{&request.request, 3};
            double relative = request.extent > 0.0f ? threshold / request.extent : 1.0;
            job.target_error = static_cast<float>(std::min(relative, static_cast<double>(request.request.target_error)));
            jobs.push_back(job);
        }
    }
    triangles.assign(thresholds.size(), std::vector<size_t>(requests.size(), 0));
    std::vector<RequestRun> runs =
        run_every_request(shared.tool, shared.tool_workers, shared.options.timeout_seconds * 1000u, jobs);
    for (size_t j = 0; j < runs.size(); ++j) {
        if (!runs[j].ran || (!runs[j].run.failure.empty() && !is_collapse(runs[j])))
            return false;
        triangles[j / requests.size()][j % requests.size()] = runs[j].run.response.indices.size() / 3;
    }
    return true;
}

// Each level's index count per request (targets[l * requests + r]): shared
// by one error threshold over the input's requests (balance_targets.h),
// each counted as often as the file draws it; by the requests' sizes with
// one request, --no-balance, or probes that do not bracket the target.
std::vector<uint32_t> level_targets(const Shared& shared, const std::vector<MeshRequest>& requests, double extent) {
    const Options& options = shared.options;
    size_t total_triangles = 0;
    std::vector<size_t> least, full, uses;
    for (const MeshRequest& request : requests) {
        size_t triangles = request.request.indices.size() / 3;
        total_triangles += triangles * request.instances;  // as drawn, as --triangles counts
        full.push_back(triangles);
        uses.push_back(request.instances);
        least.push_back(std::min<size_t>(triangles, 1));
    }
    std::vector<uint32_t> targets;
    for (const LevelTarget& level : options.levels)
        for (const MeshRequest& request : requests)
            targets.push_back(target_index_count(level, request, total_triangles));
    if (requests.size() < 2 || !options.balance || !(extent > 0.0))
        return targets;
    std::vector<double> thresholds = probe_thresholds(extent, kBalanceProbes);
    std::vector<std::vector<size_t>> probed;
    if (!probe_requests(shared, requests, thresholds, probed))
        return targets;
    for (size_t l = 0; l < options.levels.size(); ++l) {
        size_t wanted = 0;
        for (size_t r = 0; r < requests.size(); ++r)
            wanted += targets[l * requests.size() + r] / 3 * uses[r];
        // The probes that bracket the level's target, narrowed by halving
        // the step between their thresholds a few times.
        size_t k = 0;
        while (k + 1 < probed.size() && probed_total(probed[k + 1], least, full, uses) > wanted)
            ++k;
        if (k + 1 >= probed.size() || probed_total(probed[k], least, full, uses) < wanted)
            continue;
        double low = thresholds[k], high = thresholds[k + 1];
        std::vector<std::vector<size_t>> bracket = {probed[k], probed[k + 1]};
        for (size_t step = 0; step < kBalanceSteps; ++step) {
            std::vector<std::vector<size_t>> middle;
            double threshold = std::sqrt(low * high);
            if (!probe_requests(shared, requests, {threshold}, middle))
                break;
            bool above = probed_total(middle[0], least, full, uses) >= wanted;
            (above ? low : high) = threshold;
            bracket[above ? 0 : 1] = std::move(middle[0]);
        }
        std::vector<size_t> shares = balanced_shares(bracket, wanted, least, full, uses);
        for (size_t r = 0; r < shares.size(); ++r)
            targets[l * requests.size() + r] = static_cast<uint32_t>(3 * shares[r]);
    }
    return targets;
}

// Runs every level of every request. A request that simplifies to nothing
// (the tool refuses the empty result) is no failure: it is marked, and
// the requests the failure kept from starting are run again.
void run_levels(Shared& shared, const std::vector<MeshRequest>& requests, double extent, LevelRuns& out) {
    const Options& options = shared.options;
    size_t count = requests.size(), levels = options.levels.size();
    out.targets = level_targets(shared, requests, extent);
    std::vector<RequestJob> jobs;
    for (size_t j = 0; j < out.targets.size(); ++j)
        jobs.push_back(RequestJob{&requests[j % count].request, out.targets[j]});
    out.runs.assign(jobs.size(), RequestRun{});
    out.collapsed.assign(jobs.size(), false);

    std::mutex mutex;
    std::vector<size_t> finished(levels, 0);
    std::vector<size_t> pending(jobs.size());
    for (size_t j = 0; j < jobs.size(); ++j)
        pending[j] = j;
    while (!pending.empty()) {
        std::vector<RequestJob> batch;
        for (size_t j : pending)
            batch.push_back(jobs[j]);
        auto heard = [&](size_t index) {
            size_t level = pending[index] / count;
            std::lock_guard<std::mutex> lock(mutex);
            if (++finished[level] == count)
                level_done(shared.progress);
        };
        std::vector<RequestRun> runs = run_requests(shared.tool, batch, shared.tool_workers, heard,
                                                     options.timeout_seconds * 1000u);
        std::vector<size_t> again;
        for (size_t i = 0; i < runs.size(); ++i) {
            size_t j = pending[i];
            if (!runs[i].ran) {
                again.push_back(j);
                continue;
            }
            out.runs[j] = std::move(runs[i]);
            if (is_collapse(out.runs[j])) {
                out.collapsed[j] = true;
            } else if (!out.runs[j].run.failure.empty() && out.failure.empty()) {
                const RequestRun& r = out.runs[j];
                std::string where = "level " + std::to_string(j / count + 1) + " (" + options.levels[j / count].text + ")";
                if (count > 1)
                    where += ", " + requests[j % count].label;
                out.failure = where + ": " + r.run.failure;
                bool memory = r.out_of_memory || r.run.exit_status == kExitOutOfMemory;
                out.status = memory ? kExitOutOfMemory : kExitFailure;
            }
        }
        // Report the first failure in level order, as when every request ran.
        if (!out.failure.empty()) {
            for (size_t j = 0; j < out.runs.size(); ++j) {
                const RequestRun& r = out.runs[j];
                if (r.ran && !r.run.failure.empty() && !out.collapsed[j]) {
                    std::string where = "level " + std::to_string(j / count + 1) + " (" +
                                        options.levels[j / count].text + ")";
                    if (count > 1)
                        where += ", " + requests[j % count].label;
                    out.failure = where + ": " + r.run.failure;
                    bool memory = r.out_of_memory || r.run.exit_status == kExitOutOfMemory;
                    out.status = memory ? kExitOutOfMemory : kExitFailure;
                    break;
                }
            }
            return;
        }
        pending = std::move(again);
    }
}

// Gives back the noticeable pieces the levels lost (see small_parts.h):
// each run the pass redid takes its result.
void keep_pieces(Shared& shared, const std::vector<MeshRequest>& requests, LevelRuns& runs) {
    const Options& options = shared.options;
    std::vector<PieceLevel> redone =
        keep_small_parts(shared.tool, shared.tool_workers, options.timeout_seconds * 1000u, requests, runs.runs,
                         runs.targets, runs.collapsed, options.small_part_factor);
    for (size_t j = 0; j < redone.size(); ++j) {
        if (redone[j].indices.empty())
            continue;
        runs.runs[j].run.response.indices = std::move(redone[j].indices);
        runs.runs[j].run.response.result_error = redone[j].error;
    }
}

size_t distinct(const std::vector<uint32_t>& indices) {
    std::vector<uint32_t> sorted = indices;
    std::sort(sorted.begin(), sorted.end());
    return static_cast<size_t>(std::unique(sorted.begin(), sorted.end()) - sorted.begin());
}

// Each level's triangles per part, and its report; its deviation is
// measured afterwards (measure_levels). A collapsed request keeps the
// previous level's geometry (the source's for level 1).
void gather_levels(const Options& options, const MeshFile& input, const std::vector<MeshRequest>& requests,
                   const LevelRuns& runs, std::vector<PartIndices>& levels, InputReport& report) {
    size_t count = requests.size();
    std::vector<const std::vector<uint32_t>*> kept(count);
    std::vector<double> kept_error(count, 0.0);
    for (size_t r = 0; r < count; ++r)
        kept[r] = &requests[r].request.indices;
    for (size_t l = 0; l < options.levels.size(); ++l) {
        LevelReport level;
        level.number = l + 1;
        level.target = options.levels[l].text;
        std::vector<std::string> reasons;
        PartIndices parts(input.model.parts.size());
        for (size_t r = 0; r < count; ++r) {
            size_t j = l * count + r;
            const RequestRun& run = runs.runs[j];
            const MeshRequest& request = requests[r];
            std::string reason;
            if (runs.collapsed[j]) {
                std::string what = count > 1 ? request.label : std::string("the mesh");
                level.notes.push_back(what + " collapsed to nothing; kept " +
                                      (l ? "level " + std::to_string(l) : std::string("the source")) + "'s geometry");
                reason = "collapsed";
            } else {
                kept[r] = &run.run.response.indices;
                kept_error[r] = run.run.response.result_error;
            }
            add_level_triangles(request, *kept[r], parts);
            // Triangles as drawn: a mesh that several nodes draw counts
            // once per node.
            size_t reached = kept[r]->size() / 3 * request.instances, target = runs.targets[j] / 3 * request.instances;
            level.target_triangles += target;
            level.triangles += reached;
            level.vertices += distinct(*kept[r]);
            level.seconds += run.seconds;
            level.simplifier_error = std::max(level.simplifier_error, kept_error[r]);
            if (reached > target && reason.empty())
                reason = request.request.target_error < 1.0f ? "error limit reached" : "seams/borders";
            if (!reason.empty() && std::find(reasons.begin(), reasons.end(), reason) == reasons.end())
                reasons.push_back(reason);
        }
        if (level.triangles > level.target_triangles)
            for (const std::string& reason : reasons)
                level.missed += (level.missed.empty() ? "" : ", ") + reason;
        if (l > 0 && parts == levels.back())
            level.same_as = report.levels.back().same_as ? report.levels.back().same_as : l;
        levels.push_back(std::move(parts));
        report.levels.push_back(std::move(level));
    }
}

// Stages a file the levels refer to, unless the same bytes are there.
std::string stage_copy(const Options& options, const CopiedFile& copy, OutputFiles& files) {
    std::string path = join(files.directory, copy.name);
    if (access(path.c_str(), F_OK) == 0) {
        std::string there;
        if (read_input_file(path, there).empty() && there == copy.bytes)
            return "";
        if (!options.force)
            return path + " exists (give --force to replace it)";
    }
    return stage_file(files, copy.name, copy.bytes);
}

std::string write_levels(const Options& options, const InputPlan& plan, const MeshFile& input,
                         const std::vector<PartIndices>& levels, OutputFiles& files, InputReport& report) {
    LevelWriting writing;
    prepare_writing(input, plan.stamp, plan.format == MeshFormat::kGlb, writing);
    report.notes.insert(report.notes.end(), writing.portable.notes.begin(), writing.portable.notes.end());
    std::string fault = open_output(plan.item.output_dir, files);
    for (size_t i = 0; fault.empty() && i < writing.portable.files.size(); ++i)
        fault = stage_copy(options, writing.portable.files[i], files);
    std::vector<std::string> bytes(plan.outputs.size());
    if (fault.empty() && plan.one_file)
        fault = lod_file_bytes(input, levels, writing, bytes[0]);
    for (size_t l = 0; fault.empty() && !plan.one_file && l < levels.size(); ++l)
        fault = level_bytes(input, levels[l], writing, bytes[l]);
    for (size_t i = 0; fault.empty() && i < bytes.size(); ++i) {
        fault = stage_file(files, file_name_of(plan.outputs[i]), bytes[i]);
        std::string().swap(bytes[i]);
    }
    if (fault.empty())
        fault = commit_files(files);
    if (!fault.empty())
        return fault;
    for (LevelReport& level : report.levels)
        level.file = plan.outputs[plan.one_file ? 0 : level.number - 1];
    report.outputs = plan.outputs;
    for (const CopiedFile& copy : writing.portable.files)
        report.outputs.push_back(join(plan.item.output_dir, copy.name));
    return "";
}

// Each level's geometric deviation from the source: per request, the
// farthest of its source vertices from the level's triangles of its parts
// (requests split from one another share parts and are measured as one);
// the largest over requests, in the file's units and relative to the
// asset. It replaces the simplifier's error in those two columns, which
// counts attributes in and is measured per request.
void measure_levels(const MeshModel& model, const std::vector<MeshRequest>& requests,
                    const std::vector<PartIndices>& levels, double extent, InputReport& report) {
    std::vector<std::vector<size_t>> groups;
    for (const MeshRequest& request : requests)
        if (std::find(groups.begin(), groups.end(), request.parts) == groups.end())
            groups.push_back(request.parts);
    for (size_t l = 0; l < levels.size() && l < report.levels.size(); ++l) {
        double farthest = 0.0;
        for (const std::vector<size_t>& parts : groups) {
            PartIndices own(levels[l].size());
            for (size_t p : parts)
                own[p] = levels[l][p];
            farthest = std::max(farthest, level_deviation(model, own, parts).max);
        }
        report.levels[l].error_units = farthest;
        report.levels[l].error_asset = extent > 0.0 ? farthest / extent : 0.0;
    }
}

// The whole pipeline for one input. Returns the exit status it calls for.
int process_input(Shared& shared, const InputPlan& plan, InputReport& report, OutputFiles& files) {
    const Options& options = shared.options;
    report.input = plan.item.path;
    if (!plan.fault.empty()) {
        report.error = plan.fault;
        return kExitFailure;
    }
    if (plan.skip) {
        report.status = "skipped";
        report.outputs = plan.outputs;
        for (size_t l = 0; l < options.levels.size(); ++l)
            level_done(shared.progress);
        return kExitSuccess;
    }
    MeshFile input;
    if (plan.format == MeshFormat::kUnknown) {
        report.error = plan.item.path + ": not a file type this reads (.obj, .gltf or .glb)";
        return kExitFailure;
    }
    std::string fault = read_input(plan.item.path, plan.format, options, input);
    if (!fault.empty()) {
        report.error = fault;
        return kExitFailure;
    }
    std::vector<MeshRequest> requests;
    fault = build_requests(input.model, options.request, requests);
    if (!fault.empty()) {
        report.error = plan.item.path + ": " + fault;
        return kExitFailure;
    }
    double extent = asset_extent(input.model);
    report.asset_extent = extent;
    for (MeshRequest& request : requests) {
        report.source_triangles += request.request.indices.size() / 3 * request.instances;
        report.source_vertices += request.request.vertex_count;
        // --error is relative to the whole asset; each request measures
        // against its own extent.
        float limit = options.request.target_error;
        if (limit < 1.0f && request.extent > 0.0f)
            request.request.target_error =
                static_cast<float>(std::min(1.0, static_cast<double>(limit) * extent / request.extent));
    }
    LevelRuns runs;
    run_levels(shared, requests, extent, runs);
    if (!runs.failure.empty()) {
        report.error = runs.failure;
        return runs.status;
    }
    keep_pieces(shared, requests, runs);
    std::vector<PartIndices> levels;
    gather_levels(options, input, requests, runs, levels, report);
    measure_levels(input.model, requests, levels, extent, report);
    fault = write_levels(options, plan, input, levels, files, report);
    if (!fault.empty()) {
        discard_files(files);
        report.error = fault;
        report.outputs.clear();
        for (LevelReport& level : report.levels)
            level.file.clear();
        return kExitFailure;
    }
    report.status = "written";
    return kExitSuccess;
}

// Runs process_input on every plan, several inputs at once.
int process_all(Shared& shared, const std::vector<InputPlan>& plans, std::vector<InputReport>& reports,
                std::vector<OutputFiles>& files) {
    size_t workers = shared.options.jobs ? shared.options.jobs : default_jobs();
    size_t input_threads = std::max<size_t>(1, std::min(workers, plans.size()));
    // Cores left over when there are fewer inputs than workers go to each
    // input's requests.
    shared.tool_workers = (workers + input_threads - 1) / input_threads;
    reports.assign(plans.size(), InputReport{});
    files.assign(plans.size(), OutputFiles{});
    std::vector<int> statuses(plans.size(), kExitSuccess);
    std::atomic<size_t> next{0};
    auto work = [&]() {
        for (size_t i = next++; i < plans.size(); i = next++) {
            auto start = std::chrono::steady_clock::now();
            try {
                statuses[i] = process_input(shared, plans[i], reports[i], files[i]);
            } catch (const std::bad_alloc&) {
                statuses[i] = kExitOutOfMemory;
                reports[i].error = "out of memory";
            }
            if (statuses[i] != kExitSuccess)
                reports[i].status = "failed";
            reports[i].seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            file_done(shared.progress);
        }
    };
    std::vector<std::thread> threads;
    for (size_t t = 1; t < input_threads; ++t)
        threads.emplace_back(work);
    work();
    for (std::thread& thread : threads)
        thread.join();
    int status = kExitSuccess;
    for (int s : statuses)
        if (s != kExitSuccess && status != kExitOutOfMemory)
            status = s;
    return status;
}

std::string table_text(const std::vector<InputReport>& reports) {
    std::string out;
    bool several = reports.size() > 1;
    for (const InputReport& report : reports) {
        if (report.status == "failed")
            continue;
        if (report.status == "skipped") {
            out += report.input + ": up to date, skipped (give --force to write it again)\n";
            continue;
        }
        if (several)
            out += (out.empty() ? "" : "\n") + report.input + ":\n";
        out += format_summary(summary_rows(report));
        // Notes after a blank line: the table ends where they start.
        for (size_t n = 0; n < report.notes.size(); ++n)
            out += (n ? "" : "\n") + ("note: " + report.notes[n]) + '\n';
    }
    return out;
}

int write_report(const Options& options, const std::vector<InputReport>& reports) {
    std::string text = options.json ? format_json(reports) : table_text(reports);
    if (options.json && !options.json_path.empty()) {
        OutputFiles files;
        std::string fault = open_output(directory_of(options.json_path), files);
        if (fault.empty())
            fault = stage_file(files, file_name_of(options.json_path), text);
        if (fault.empty())
            fault = commit_files(files);
        if (!fault.empty())
            discard_files(files);
        return fault.empty() ? kExitSuccess : fail(kExitFailure, fault);
    }
    bool printed = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    if (std::fflush(stdout) != 0 || !printed)
        return fail(kExitFailure, "cannot write the summary to stdout");
    return kExitSuccess;
}

// --report and --sheet (report/) of the one input's chain. A sheet that
// fails takes the report written before it away too. Levels in one glTF
// file are shown by level number from it.
std::string write_pictures(const Options& options, const InputPlan& plan, const InputReport& report) {
    std::vector<qelt_report::ReportModel> models;
    models.push_back({"source", report.input, report.source_triangles, report.source_vertices, 0.0, 0.0, 0});
    for (const LevelReport& level : report.levels)
        models.push_back({"level " + std::to_string(level.number) + " (" + level.target + ")", level.file,
                          level.triangles, level.vertices, level.error_asset, level.error_units,
                          plan.one_file ? level.number : 0});
    std::string fault = options.report_html.empty() ? "" : qelt_report::write_report(models, options.report_html);
    if (fault.empty() && !options.sheet_png.empty()) {
        fault = qelt_report::write_sheet(models, options.sheet_png);
        if (!fault.empty() && !options.report_html.empty())
            std::remove(options.report_html.c_str());
    }
    return fault;
}

int run(int argc, char** argv, std::vector<OutputFiles>& files) {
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
    std::vector<InputItem> items;
    fault = list_inputs(options.inputs, options.output_dir, items);
    if (!fault.empty())
        return fail(kExitFailure, fault);
    std::vector<InputPlan> plans(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        plans[i].item = items[i];
        plan_input(options, plans[i]);
    }
    fault = check_outputs(options, plans);
    if (!fault.empty())
        return fail(kExitFailure, fault);
    bool pictures = !options.report_html.empty() || !options.sheet_png.empty();
    if (pictures && plans.size() != 1)
        return fail(kExitFailure, "--report and --sheet show the chain of one input");

    Shared shared(options);
    shared.tool = options.tool.empty() ? default_tool_path() : options.tool;
    start_progress(shared.progress, STDERR_FILENO, plans.size(), plans.size() * options.levels.size());
    std::vector<InputReport> reports;
    int status = process_all(shared, plans, reports, files);
    end_progress(shared.progress);
    if (interrupt_signal() != 0)
        return kExitFailure;
    // The pictures come before the summary: a run whose pictures fail
    // prints nothing and keeps nothing.
    if (pictures && status == kExitSuccess && reports[0].status == "written") {
        fault = write_pictures(options, plans[0], reports[0]);
        if (!fault.empty()) {
            discard_files(files[0]);
            return fail(kExitFailure, fault);
        }
    }

    bool several = reports.size() > 1;
    bool any_done = false;
    for (const InputReport& report : reports) {
        if (report.status != "failed") {
            any_done = true;
            continue;
        }
        // A message that does not name its input gets the input's name
        // when there are several.
        bool named = report.error.compare(0, report.input.size() + 1, report.input + ":") == 0;
        fail(status, several && !named ? report.input + ": " + report.error : report.error);
    }
    if (any_done || options.json) {
        // Without its report a run has not happened: its files go too.
        int written = write_report(options, reports);
        if (written != kExitSuccess) {
            for (OutputFiles& input_files : files)
                discard_files(input_files);
            return written;
        }
    }
    // The inputs whose levels are in place drop the files they replaced;
    // a failed input's files are already gone.
    for (size_t i = 0; i < files.size(); ++i) {
        if (reports[i].status == "written")
            finish_files(files[i]);
        else
            discard_files(files[i]);
    }
    return status;
}

}  // namespace

int run_front_end(int argc, char** argv) {
    std::vector<OutputFiles> files;
    int status = kExitOutOfMemory;
    try {
        status = run(argc, argv, files);
    } catch (const std::bad_alloc&) {
        fail(kExitOutOfMemory, "out of memory");
        for (OutputFiles& input_files : files)
            discard_files(input_files);
    }
    // Nothing of an interrupted run stays.
    int signal_number = interrupt_signal();
    if (signal_number != 0) {
        for (OutputFiles& input_files : files)
            discard_files(input_files);
        std::fprintf(stderr, "qelt-lod-mesh: stopped by %s; no level written\n", interrupt_name(signal_number));
        return 128 + signal_number;
    }
    return status;
}

}  // namespace qelt_mesh

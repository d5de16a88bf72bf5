// qelt-lod-mesh as a list of stage calls: options, then the plan of every
// input; then per input (several at once) read, requests, run, levels,
// write; then pictures and the summary, and the outputs kept or undone.
#include "mesh/pipeline.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <new>

#include <fcntl.h>
#include <unistd.h>

#include "files/output_files.h"
#include "formats/display_text.h"
#include "mesh/levels/gather_levels.h"
#include "mesh/levels/measure_trials.h"
#include "mesh/levels/switch_points.h"
#include "mesh/mesh_formats.h"
#include "mesh/options/find_tool.h"
#include "mesh/options/options.h"
#include "mesh/plan/output_claims.h"
#include "mesh/plan/plan_inputs.h"
#include "mesh/read/read_mesh.h"
#include "mesh/requests/make_requests.h"
#include "mesh/run/interrupt.h"
#include "mesh/run/level_chain.h"
#include "mesh/run/pixel_levels.h"
#include "mesh/run/run_levels.h"
#include "mesh/stage_types.h"
#include "mesh/summary/merge_summaries.h"
#include "mesh/summary/pictures.h"
#include "mesh/summary/print_summary.h"
#include "mesh/summary/progress.h"
#include "mesh/work_threads.h"
#include "mesh/write/write_levels.h"
#include "qelt_version.h"

namespace qelt_mesh {

namespace {

// Everything a run writes, each kept apart until the run finishes.
struct RunFiles {
    std::vector<OutputFiles> inputs;  // per input: its levels and copies
    // Per input: its outputs are complete (pictures included), so that a
    // signal from now on no longer takes them away.
    std::vector<bool> finished;
    OutputFiles report, sheet, json;
};

// A run stopped by a signal: run() returns this and run_front_end ends it.
constexpr int kStopped = -1;

int fail(int status, const std::string& message) {
    // An interrupted run says so once, at the end, instead of reporting the
    // tools it killed.
    // Names in it come from files and folders: shown, never acted on.
    if (interrupt_signal() == 0)
        std::fprintf(stderr, "qelt-lod-mesh: %s\n", escape_controls(message).c_str());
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

// Ends an input that failed at a stage: its report says why.
int failed(InputReport& report, const std::string& fault, bool names_input, int status = kExitFailure) {
    report.error = fault;
    report.error_names_input = names_input;
    return status;
}

// Whether this input's levels move their vertices (see VertexMode).
bool moves_vertices(const Options& options) {
    return options.vertices == VertexMode::kMove;
}

// Whether they also cross seams, simplified in steps from moved vertices.
// That changes which triangles a level keeps, so it needs the level as the
// simplifier alone made it: not with pieces put back.
bool crosses_seams(const Options& options) {
    return moves_vertices(options) && options.request.cross_seams && options.small_part_factor <= 0.0;
}

// The run stage for levels: the tool's runs, the pieces they lost given
// back, and the vertices moved where the output moves them. A failure is
// left in runs.failure.
void make_levels(const RunContext& context, const std::vector<MeshRequest>& requests,
                 const std::vector<LevelTarget>& levels, double extent, LevelRuns& runs) {
    const Options& options = context.options;
    // Levels that cross seams go in one chain, each from the one before;
    // the others from the source, then moved in one call.
    if (crosses_seams(options)) {
        run_level_chain(context, requests, levels, extent, runs);
        return;
    }
    run_levels(context, requests, levels, extent, runs);
    if (!runs.failure.empty())
        return;
    keep_pieces(context, requests, runs);
    if (moves_vertices(options))
        move_vertices(context, requests, levels, runs);
}

LevelTarget count_target(size_t triangles, const std::string& text) {
    LevelTarget level;
    level.is_ratio = false;
    level.triangles = triangles;
    level.text = text;
    return level;
}

// --pixel-error: the chain chosen from trial levels (run/pixel_levels.h),
// each made and measured as the chain's levels are, by the same stages.
// levels and runs get the chain. Returns the failure, with its status.
std::string choose_levels(const RunContext& context, const MeshFile& input, const std::vector<MeshRequest>& requests,
                          double extent, InputReport& report, std::vector<LevelTarget>& levels, LevelRuns& runs,
                          int& status) {
    const Options& options = context.options;
    RunContext trials_context = context;  // trials are no levels of the progress line
    trials_context.level_done = nullptr;
    BalanceProbes probes;
    trials_context.probes = &probes;
    TrialRunner make_trials = [&](const std::vector<size_t>& targets, std::vector<LevelTrial>& trials) {
        std::vector<LevelTarget> asked;
        for (size_t target : targets)
            asked.push_back(count_target(target, std::to_string(target) + " triangles"));
        LevelRuns made;
        make_levels(trials_context, requests, asked, extent, made);
        if (!made.failure.empty()) {
            status = made.status;
            return "choosing levels by --pixel-error: " + made.failure;
        }
        trials.resize(targets.size());
        for (size_t l = 0; l < targets.size(); ++l) {
            trials[l].target = targets[l];
            take_level(made, l, requests.size(), trials[l].runs);
        }
        measure_trials(input, requests, extent, asked, context.tool_workers, trials);
        return std::string();
    };
    PixelSettings settings{options.pixel_error, options.screen_height, options.max_levels, options.min_triangles};
    PixelChain chain;
    std::string failure =
        choose_pixel_levels(settings, report.source_triangles, report.asset_diameter, make_trials, chain);
    if (!failure.empty())
        return failure;
    char text[32];
    std::snprintf(text, sizeof(text), "%gpx", options.pixel_error);
    for (LevelTrial& level : chain.levels) {
        levels.push_back(count_target(level.target, text));
        take_level(level.runs, 0, requests.size(), runs);
    }
    // The target is this program's own: what a level reached is no miss.
    for (size_t j = 0; j < runs.runs.size(); ++j)
        if (!runs.collapsed[j])
            runs.targets[j] = static_cast<uint32_t>(runs.runs[j].run.response.indices.size());
    if (!chain.note.empty())
        report.notes.push_back(chain.note);
    return "";
}

// The stages for one input. Returns the exit status it calls for.
int process_input(const RunContext& context, const InputPlan& plan, InputReport& report, OutputFiles& files) {
    const Options& options = context.options;
    report.input = plan.item.path;
    if (!plan.fault.empty())
        return failed(report, plan.fault, true);
    if (plan.skip) {
        report.status = "skipped";
        report.outputs = plan.outputs;
        for (size_t l = 0; l < planned_levels(options); ++l)
            context.level_done();
        return kExitSuccess;
    }
    if (plan.format == MeshFormat::kUnknown)
        return failed(report, plan.item.path + ": not a file type this reads (" + readable_endings() + ")", true);

    MeshFile input;
    std::string fault = read_input_mesh(options, plan.item.path, plan.format, input);
    if (!fault.empty())
        return failed(report, fault, true);
    for (const std::string& note : input.notes)
        report.notes.push_back(note);

    double extent = asset_extent(input.model);
    std::vector<MeshRequest> requests;
    bool cross_seams = crosses_seams(options);
    fault = make_requests(options, input.model, extent, cross_seams, requests);
    if (!fault.empty())
        return failed(report, plan.item.path + ": " + fault, true);
    describe_source(requests, extent, asset_diameter(input.model), report);

    LevelRuns runs;
    std::vector<LevelTarget> targets = options.levels;
    if (options.pixel_error > 0.0) {
        int status = kExitFailure;
        fault = choose_levels(context, input, requests, extent, report, targets, runs, status);
        if (!fault.empty())
            return failed(report, fault, false, status);
        for (size_t l = 0; l < planned_levels(options); ++l)
            context.level_done();
    } else {
        make_levels(context, requests, targets, extent, runs);
        if (!runs.failure.empty())
            return failed(report, runs.failure, false, runs.status);
    }

    std::vector<PartIndices> levels;
    std::vector<PartMoves> moves;
    gather_levels(targets, input, requests, runs, levels, moves, report);
    measure_levels(input.model, requests, levels, moves, extent, options.warn_error, context.tool_workers, report);
    place_switch_points(options, report);

    // Levels the run chose: the files it writes are known now.
    const InputPlan written = fit_plan(options, plan, levels.size());
    fault = write_levels(context, written, input, levels, moves, files, report);
    if (!fault.empty()) {
        discard_files(files);
        report.outputs.clear();
        for (LevelReport& level : report.levels)
            level.file.clear();
        return failed(report, fault, false);
    }
    // Pictures show a file of another format through a .glb of its source:
    // the one-file output's first level, or else one made here.
    bool pictures = !options.report_html.empty() || !options.sheet_png.empty();
    if (pictures && is_scene_format(plan.format) && !plan.one_file) {
        PartIndices source;
        for (const MeshPart& part : input.model.parts)
            source.push_back(part.indices);
        fault = encode_level(input, source, true, plan.stamp, report.source_glb);
        if (!fault.empty())
            return failed(report, fault, false);
    }
    report.status = "written";
    return kExitSuccess;
}

// Runs process_input on every plan, several inputs at once; after a
// signal, starts no more.
int process_all(RunContext& context, const std::vector<InputPlan>& plans, std::vector<InputReport>& reports,
                std::vector<OutputFiles>& files, Progress& progress) {
    size_t workers = context.options.jobs ? context.options.jobs : default_jobs();
    size_t input_threads = std::max<size_t>(1, std::min(workers, plans.size()));
    // Cores left over when there are fewer inputs than workers go to each
    // input's requests.
    context.tool_workers = (workers + input_threads - 1) / input_threads;
    reports.assign(plans.size(), InputReport{});
    files.assign(plans.size(), OutputFiles{});
    std::vector<int> statuses(plans.size(), kExitSuccess);
    std::atomic<size_t> next{0};
    auto work = [&]() {
        for (size_t i = next++; i < plans.size() && interrupt_signal() == 0; i = next++) {
            auto start = std::chrono::steady_clock::now();
            try {
                statuses[i] = process_input(context, plans[i], reports[i], files[i]);
            } catch (const std::bad_alloc&) {
                statuses[i] = kExitOutOfMemory;
                reports[i].error = "out of memory";
            }
            if (statuses[i] != kExitSuccess)
                reports[i].status = "failed";
            reports[i].seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            file_done(progress);
        }
    };
    run_on_threads(input_threads, [&](size_t) { work(); });
    int status = kExitSuccess;
    for (int s : statuses)
        if (s != kExitSuccess && status != kExitOutOfMemory)
            status = s;
    return status;
}

// Fails the inputs whose copies another input then crossed (see
// OutputClaims::claim_copy): both sides of a crossing fail, whichever came
// first.
int settle_conflicts(OutputClaims& claims, std::vector<InputReport>& reports, RunFiles& files, int status) {
    for (const auto& conflict : claims.conflicts()) {
        InputReport& report = reports[conflict.first];
        if (report.status != "written")
            continue;
        discard_files(files.inputs[conflict.first]);
        files.finished[conflict.first] = false;
        report.outputs.clear();
        for (LevelReport& level : report.levels)
            level.file.clear();
        report.status = "failed";
        report.error = conflict.second;
        if (status == kExitSuccess)
            status = kExitFailure;
    }
    return status;
}

// --merge-summaries: the shard runs' summaries as one, a line per input
// that failed in every attempt.
int merge_run(const Options& options) {
    MergedSummaries merged;
    std::string fault = merge_summaries(options.inputs, merged);
    if (!fault.empty())
        return fail(kExitFailure, fault);
    for (const std::string& failure : merged.failures)
        fail(kExitFailure, failure);
    OutputFiles json_file;
    fault = emit_summary(options, options.json ? merged.json : merged_counts(merged), json_file);
    if (!fault.empty())
        return fail(kExitFailure, fault);
    finish_files(json_file);
    return merged.failed ? kExitFailure : kExitSuccess;
}

int run(int argc, char** argv, RunFiles& files) {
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
    if (options.version) {
        // The filter is built and packaged with this program; the second
        // line names it and the simplifier it carries, as bug reports need.
        std::fputs("qelt-lod-mesh " QELT_VERSION "\nqelt-character-lod " QELT_VERSION ", " QELT_SIMPLIFIER_IDENTITY "\n",
                   stdout);
        return std::fflush(stdout) == 0 ? kExitSuccess : kExitFailure;
    }
    if (options.merge_summaries)
        return merge_run(options);

    std::vector<InputPlan> plans;
    OutputClaims claims;
    fault = plan_inputs(options, plans, claims);
    if (!fault.empty())
        return fail(kExitFailure, fault);
    bool pictures = !options.report_html.empty() || !options.sheet_png.empty();
    if (pictures && plans.size() != 1)
        return fail(kExitFailure, "--report and --sheet show the chain of one input");

    RunContext context(options);
    context.tool = options.tool.empty() ? default_tool_path() : options.tool;
    context.claim_copy = [&claims](size_t input, const std::string& path, const std::string& bytes,
                                   const std::vector<std::string>& sources, bool& shared) {
        return claims.claim_copy(input, path, bytes, sources, shared);
    };
    context.update_tool = options.update_tool.empty() ? default_update_tool_path() : options.update_tool;
    Progress progress;
    context.level_done = [&progress]() { level_done(progress); };
    start_progress(progress, STDERR_FILENO, plans.size(), plans.size() * planned_levels(options));
    std::vector<InputReport> reports;
    int status = process_all(context, plans, reports, files.inputs, progress);
    end_progress(progress);
    files.finished.assign(plans.size(), false);
    for (size_t i = 0; i < reports.size(); ++i)
        files.finished[i] = reports[i].status == "written" && !pictures;
    status = settle_conflicts(claims, reports, files, status);
    if (interrupt_signal() != 0)
        return kStopped;

    // The pictures come before the summary: a run whose pictures fail
    // prints nothing and keeps nothing.
    if (pictures && status == kExitSuccess && reports[0].status == "written") {
        fault = write_pictures(options, plans[0], reports[0], files.report, files.sheet);
        if (interrupt_signal() != 0)
            return kStopped;
        if (!fault.empty()) {
            discard_files(files.report);
            discard_files(files.sheet);
            discard_files(files.inputs[0]);
            return fail(kExitFailure, fault);
        }
        files.finished[0] = true;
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
        fail(status, several && !report.error_names_input ? report.input + ": " + report.error : report.error);
    }
    if (any_done || options.json) {
        // Without its summary a run has not happened: its files go too.
        fault = write_summary(options, reports, files.json);
        if (!fault.empty() && interrupt_signal() == 0) {
            for (OutputFiles& input_files : files.inputs)
                discard_files(input_files);
            discard_files(files.report);
            discard_files(files.sheet);
            return fail(kExitFailure, fault);
        }
    }
    // From here on the run keeps what it wrote, signal or not.
    if (freeze_interrupts() != 0)
        return kStopped;
    // The inputs whose levels are in place drop the files they replaced;
    // a failed input's files are already gone.
    for (size_t i = 0; i < files.inputs.size(); ++i) {
        if (reports[i].status == "written")
            finish_files(files.inputs[i]);
        else
            discard_files(files.inputs[i]);
    }
    finish_files(files.report);
    finish_files(files.sheet);
    finish_files(files.json);
    return status;
}

// Ends a run a signal stopped: the inputs it had finished stay, complete
// and stamped, so that running again goes on from there; everything else
// it wrote is undone.
int stop(int signal_number, RunFiles& files) {
    size_t kept = 0;
    for (size_t i = 0; i < files.inputs.size(); ++i) {
        if (i < files.finished.size() && files.finished[i]) {
            finish_files(files.inputs[i]);
            ++kept;
        } else {
            discard_files(files.inputs[i]);
        }
    }
    discard_files(files.report);
    discard_files(files.sheet);
    discard_files(files.json);
    if (kept == 0)
        std::fprintf(stderr, "qelt-lod-mesh: stopped by %s; no level written\n", interrupt_name(signal_number));
    else
        std::fprintf(stderr, "qelt-lod-mesh: stopped by %s; kept the %zu input%s finished before it, rolled back the "
                             "rest\n",
                     interrupt_name(signal_number), kept, kept == 1 ? "" : "s");
    return 128 + signal_number;
}

}  // namespace

int run_front_end(int argc, char** argv) {
    RunFiles files;
    int status = kExitOutOfMemory;
    try {
        status = run(argc, argv, files);
    } catch (const std::bad_alloc&) {
        fail(kExitOutOfMemory, "out of memory");
        for (OutputFiles& input_files : files.inputs)
            discard_files(input_files);
        files.finished.clear();
        discard_files(files.report);
        discard_files(files.sheet);
        discard_files(files.json);
    }
    // 0 once run() has frozen, or when no signal came.
    int signal_number = freeze_interrupts();
    if (signal_number != 0)
        return stop(signal_number, files);
    return status;
}

}  // namespace qelt_mesh

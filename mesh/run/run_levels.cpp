#include "mesh/run/run_levels.h"

#include <mutex>

#include "mesh/run/level_targets.h"
#include "mesh/run/run_requests.h"
#include "mesh/run/small_parts.h"
#include "protocol/diagnostics.h"

namespace qelt_mesh {

bool is_collapse(const RequestRun& run) {
    return run.ran && run.run.diagnostic == qelt::kInvalidResult;
}

namespace {

// Records a failed run as the input's failure.
void record_failure(const Options& options, const std::vector<MeshRequest>& requests, size_t j, const RequestRun& r,
                    LevelRuns& out) {
    size_t count = requests.size();
    std::string where = "level " + std::to_string(j / count + 1) + " (" + options.levels[j / count].text + ")";
    if (count > 1)
        where += ", " + requests[j % count].label;
    out.failure = where + ": " + r.run.failure;
    bool memory = r.out_of_memory || r.run.exit_status == kExitOutOfMemory;
    out.status = memory ? kExitOutOfMemory : kExitFailure;
}

}  // namespace

void run_levels(const RunContext& context, const std::vector<MeshRequest>& requests, double extent, LevelRuns& out) {
    const Options& options = context.options;
    size_t count = requests.size(), levels = options.levels.size();
    out.targets = level_targets(context, requests, extent);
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
                if (context.level_done)
                    context.level_done();
        };
        std::vector<RequestRun> runs = run_requests(context.tool, batch, context.tool_workers, heard,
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
                record_failure(options, requests, j, out.runs[j], out);
            }
        }
        // Report the first failure in level order, as when every request ran.
        if (!out.failure.empty()) {
            for (size_t j = 0; j < out.runs.size(); ++j) {
                const RequestRun& r = out.runs[j];
                if (r.ran && !r.run.failure.empty() && !out.collapsed[j]) {
                    record_failure(options, requests, j, r, out);
                    break;
                }
            }
            return;
        }
        pending = std::move(again);
    }
}

void move_vertices(const RunContext& context, const std::vector<MeshRequest>& requests, LevelRuns& runs) {
    const Options& options = context.options;
    size_t count = requests.size();
    std::vector<RequestJob> jobs;
    std::vector<size_t> which;
    for (size_t j = 0; j < runs.runs.size(); ++j) {
        // A run that kept every triangle keeps its vertices as they are.
        if (runs.collapsed[j] || !runs.runs[j].ran ||
            runs.runs[j].run.response.indices == requests[j % count].request.indices)
            continue;
        RequestJob job{&requests[j % count].request, runs.targets[j]};
        job.update = true;
        jobs.push_back(job);
        which.push_back(j);
    }
    std::vector<RequestRun> moved =
        run_requests(context.update_tool, jobs, context.tool_workers, nullptr, options.timeout_seconds * 1000u);
    for (size_t i = 0; i < moved.size(); ++i) {
        size_t j = which[i];
        if (!moved[i].ran || !moved[i].run.failure.empty()) {
            // The first failure in level order; runs it kept from starting
            // did not run.
            if (moved[i].ran && runs.failure.empty())
                record_failure(options, requests, j, moved[i], runs);
            continue;
        }
        RequestRun& run = runs.runs[j];
        run.seconds += moved[i].seconds;
        if (moved[i].run.response.indices == run.run.response.indices)
            run.run.moved = std::move(moved[i].run.moved);
    }
}

void keep_pieces(const RunContext& context, const std::vector<MeshRequest>& requests, LevelRuns& runs) {
    const Options& options = context.options;
    std::vector<PieceLevel> redone =
        keep_small_parts(context.tool, context.tool_workers, options.timeout_seconds * 1000u, requests, runs.runs,
                         runs.targets, runs.collapsed, options.small_part_factor);
    for (size_t j = 0; j < redone.size(); ++j) {
        if (redone[j].indices.empty())
            continue;
        runs.runs[j].run.response.indices = std::move(redone[j].indices);
        runs.runs[j].run.response.result_error = redone[j].error;
    }
}

}  // namespace qelt_mesh

/*
 * Runs the tool for every pair of level and request and then refines the results in place. Runs,
 * targets and collapse marks are parallel lists indexed by level * requests + request, and every
 * function here relies on that layout. run_levels fills them; move_vertices and keep_pieces then
 * update single runs, and take_level carries one level over to another chain. A collapse, where a
 * request simplifies to nothing, is kept apart from a failure throughout.
 */
#include "mesh/run/run_levels.h"

#include <algorithm>
#include <mutex>

#include "mesh/run/level_targets.h"
#include "mesh/run/run_requests.h"
#include "mesh/run/small_parts.h"
#include "protocol/diagnostics.h"

namespace qelt_mesh {

// Levels are numbered from 1 in messages: with 2 requests, j = 3 is level 2 and the second
// request.
std::string level_name(const std::vector<LevelTarget>& levels, const std::vector<MeshRequest>& requests, size_t j) {
    size_t count = requests.size();
    std::string name = "level " + std::to_string(j / count + 1) + " (" + levels[j / count].text + ")";
    return count > 1 ? name + ", " + requests[j % count].label : name;
}

// Overwrites whatever failure out holds, so callers decide which one counts as first. Memory can
// run out while a worker here prepares or reads a run, or in the tool itself, which reports it by
// exit status; both lead to the same status.
void record_failure(const std::vector<LevelTarget>& levels, const std::vector<MeshRequest>& requests, size_t j,
                    const RequestRun& r, LevelRuns& out) {
    out.failure = level_name(levels, requests, j) + ": " + r.run.failure;
    bool memory = r.out_of_memory || r.run.exit_status == kExitOutOfMemory;
    out.status = memory ? kExitOutOfMemory : kExitFailure;
}

bool is_collapse(const RequestRun& run) {
    return run.ran && run.run.diagnostic == qelt::kInvalidResult;
}

void run_levels(const RunContext& context, const std::vector<MeshRequest>& requests,
                const std::vector<LevelTarget>& levels, double extent, LevelRuns& out) {
    const Options& options = context.options;
    size_t count = requests.size();
    // The targets fix the job order, and with it the meaning of j in the rest of this function.
    out.targets = level_targets(context, requests, levels, extent);
    std::vector<RequestJob> jobs;
    for (size_t j = 0; j < out.targets.size(); ++j)
        jobs.push_back(RequestJob{&requests[j % count].request, out.targets[j]});

    std::mutex mutex;
    std::vector<size_t> finished(levels.size(), 0);
    // Called from the worker threads, hence the lock. Requests of several levels may finish
    // interleaved, so each level has its own count and is reported once, when its last request
    // ends. level_done runs with the lock held, so its calls never overlap.
    auto heard = [&](size_t j) {
        std::lock_guard<std::mutex> lock(mutex);
        if (++finished[j / count] == count && context.level_done)
            context.level_done();
    };
    // With is_collapse as the answer test, a collapse only delays the jobs it kept from starting,
    // while any other failure ends the rounds.
    out.runs = run_every_request(context.tool, context.tool_workers, options.timeout_seconds * 1000u, jobs, heard,
                                 is_collapse);
    out.collapsed.assign(jobs.size(), false);
    for (size_t j = 0; j < out.runs.size(); ++j)
        out.collapsed[j] = is_collapse(out.runs[j]);
    // The first failure in level order, as when every request ran; a
    // request a failure kept from starting tells nothing.
    size_t not_run = out.runs.size();
    // The whole list is searched for a real failure before an unstarted run is reported, even if
    // the unstarted one comes earlier, because the failure explains why it did not start.
    for (size_t j = 0; j < out.runs.size(); ++j) {
        const RequestRun& r = out.runs[j];
        if (!r.ran)
            not_run = std::min(not_run, j);
        if (!r.ran || r.run.failure.empty() || out.collapsed[j])
            continue;
        record_failure(levels, requests, j, r, out);
        return;
    }
    if (not_run < out.runs.size()) {
        out.failure = level_name(levels, requests, not_run) + ": the tool was not run";
        out.status = kExitFailure;
    }
}

// Level counts from 0: level 1 of 3 requests takes entries 3 to 5. The lists in from keep their
// length, so indices of other levels stay valid, but the runs taken are left moved-from and must
// not be read again. The failure and status of from are not carried over.
void take_level(LevelRuns& from, size_t level, size_t requests, LevelRuns& to) {
    for (size_t j = level * requests; j < (level + 1) * requests; ++j) {
        to.runs.push_back(std::move(from.runs[j]));
        to.targets.push_back(from.targets[j]);
        to.collapsed.push_back(from.collapsed[j]);
    }
}

void move_vertices(const RunContext& context, const std::vector<MeshRequest>& requests,
                   const std::vector<LevelTarget>& levels, LevelRuns& runs) {
    const Options& options = context.options;
    size_t count = requests.size();
    std::vector<RequestJob> jobs;
    // Skipped runs leave gaps, so this maps a job's position back to its run.
    std::vector<size_t> which;
    for (size_t j = 0; j < runs.runs.size(); ++j) {
        const MeshRequest& request = requests[j % count];
        // A run that kept every triangle keeps its vertices as they are.
        if (runs.collapsed[j] || !runs.runs[j].ran || runs.runs[j].run.response.indices == request.request.indices)
            continue;
        // The target must be the one the level was made with, since the result is used only if it
        // gives the same triangles again.
        RequestJob job{&request.request, runs.targets[j]};
        job.update = true;
        jobs.push_back(job);
        which.push_back(j);
    }
    std::vector<RequestRun> moved =
        run_requests(context.update_tool, jobs, context.tool_workers, nullptr, options.timeout_seconds * 1000u);
    for (size_t i = 0; i < moved.size(); ++i) {
        size_t j = which[i];
        if (!moved[i].ran || is_collapse(moved[i]))
            continue;
        if (!moved[i].run.failure.empty()) {
            // The first failure in level order; runs it kept from starting
            // did not run.
            if (runs.failure.empty())
                record_failure(levels, requests, j, moved[i], runs);
            continue;
        }
        RequestRun& run = runs.runs[j];
        // The extra time is added even when the moved values are not used below.
        run.seconds += moved[i].seconds;
        // Moved values belong to the vertices of the triangles they were computed for. If the
        // index lists differ, as after keep_pieces has changed a run, the run keeps the vertices
        // it had.
        if (moved[i].run.response.indices == run.run.response.indices)
            run.run.moved = std::move(moved[i].run.moved);
    }
}

void keep_pieces(const RunContext& context, const std::vector<MeshRequest>& requests, LevelRuns& runs) {
    const Options& options = context.options;
    std::vector<PieceLevel> redone =
        keep_small_parts(context.tool, context.tool_workers, options.timeout_seconds * 1000u, requests, runs.runs,
                         runs.targets, runs.collapsed, options.small_part_factor);
    // An empty index list means the pass left that run alone. For the others only the indices and
    // their error are replaced; the recorded targets and timing stay.
    for (size_t j = 0; j < redone.size(); ++j) {
        if (redone[j].indices.empty())
            continue;
        runs.runs[j].run.response.indices = std::move(redone[j].indices);
        runs.runs[j].run.response.result_error = redone[j].error;
    }
}

}  // namespace qelt_mesh

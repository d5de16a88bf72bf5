/*
 * Runs a list of jobs through the external tool on several threads. The workers share a pool,
 * claim jobs from an atomic counter and stop claiming once one run has failed. run_requests makes
 * one such pass, and run_every_request repeats it over the jobs left unstarted, translating
 * positions in each batch back to the caller's indices.
 */
#include "mesh/run/run_requests.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <new>

#include "mesh/work_threads.h"

namespace qelt_mesh {

namespace {

// Holds references to run_requests' arguments and locals, so it must not outlive that call. The
// results need no lock: each worker writes only to the slot of the index it claimed, and the
// vector is never resized meanwhile.
struct Pool {
    Pool(const std::string& tool, const std::vector<RequestJob>& jobs, std::vector<RequestRun>& runs,
         const RequestFinished& heard, unsigned timeout)
        : tool_path(tool), requests(jobs), results(runs), finished(heard), timeout_ms(timeout) {}
    const std::string& tool_path;
    const std::vector<RequestJob>& requests;
    std::vector<RequestRun>& results;
    const RequestFinished& finished;
    unsigned timeout_ms;
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
};

void work(Pool& pool) {
    // The flag is read only before a claim. Runs already under way finish, and a claimed index
    // within range is always run, so ran stays false just for jobs nobody claimed.
    while (!pool.failed) {
        size_t index = pool.next++;
        if (index >= pool.requests.size())
            break;
        auto start = std::chrono::steady_clock::now();
        RequestRun& result = pool.results[index];
        // Set before anything can throw, so a job that runs out of memory counts as run and failed
        // instead of being queued again as unstarted.
        result.ran = true;
        try {
            const RequestJob& job = pool.requests[index];
            // Several jobs can share one base request, so the level's values go into a copy. The
            // copy is inside the try because it may itself run out of memory.
            qelt::LodRequest request = *job.base;
            request.target_index_count = job.target_index_count;
            if (job.target_error >= 0.0f)
                request.target_error = job.target_error;
            request.options |= job.extra_options;
            static const std::vector<unsigned char> kNoFlags;
            if (!job.update)
                result.run = qelt::run_tool(pool.tool_path, request, pool.timeout_ms);
            else
                result.run = qelt::run_update_tool(pool.tool_path, request,
                                                   job.vertex_flags ? *job.vertex_flags : kNoFlags, pool.timeout_ms);
        } catch (const std::bad_alloc&) {
            result.out_of_memory = true;
            result.run.failure = "out of memory";
        }
        result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Raised before the callback, so the other workers stop claiming without waiting for it.
        if (!result.run.failure.empty())
            pool.failed = true;
        // Runs on the worker's thread, for failed runs too, so a callback that touches shared
        // state needs its own lock.
        if (pool.finished)
            pool.finished(index);
    }
}

}  // namespace

std::vector<RequestRun> run_requests(const std::string& tool_path, const std::vector<RequestJob>& requests,
                                     size_t workers, const RequestFinished& finished, unsigned timeout_ms) {
    std::vector<RequestRun> results(requests.size());
    Pool pool(tool_path, requests, results, finished, timeout_ms);
    // At least one worker even for an empty list or workers of 0; with no jobs it finds index 0
    // out of range and returns.
    size_t count = std::max<size_t>(1, std::min(workers, requests.size()));
    run_on_threads(count, [&](size_t) { work(pool); });
    return results;
}

// Suppose one worker has 5 jobs and job 1 fails with an accepted answer: the first batch runs 0
// and 1, and the second holds jobs 2 to 4 at positions 0 to 2.
std::vector<RequestRun> run_every_request(const std::string& tool, size_t workers, unsigned timeout_ms,
                                          const std::vector<RequestJob>& jobs, const RequestFinished& finished,
                                          const RunIsAnswer& answer) {
    std::vector<RequestRun> runs(jobs.size());
    std::vector<size_t> pending(jobs.size());
    for (size_t j = 0; j < jobs.size(); ++j)
        pending[j] = j;
    while (!pending.empty()) {
        std::vector<RequestJob> batch;
        for (size_t j : pending)
            batch.push_back(jobs[j]);
        RequestFinished heard = nullptr;
        // Captures pending by reference, which is sound because pending is replaced only after
        // run_requests has returned.
        if (finished)
            heard = [&](size_t index) { finished(pending[index]); };
        std::vector<RequestRun> done = run_requests(tool, batch, workers, heard, timeout_ms);
        std::vector<size_t> again;
        bool failed = false;
        for (size_t i = 0; i < done.size(); ++i) {
            if (!done[i].ran) {
                again.push_back(pending[i]);
                continue;
            }
            // Without an answer test this stays false and every failure is accepted. It must be
            // read before the run is moved out on the next line.
            failed = failed || (!done[i].run.failure.empty() && answer && !answer(done[i]));
            // Stored even when the batch failed, so the caller still gets every run that was made,
            // including the failing one.
            runs[pending[i]] = std::move(done[i]);
        }
        // A batch where nothing ran would not end otherwise.
        if (failed || again.size() == pending.size())
            break;
        // At least one job ran, so the list gets shorter each round and the loop ends.
        pending = std::move(again);
    }
    return runs;
}

}  // namespace qelt_mesh

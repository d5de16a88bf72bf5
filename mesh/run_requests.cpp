/*
 * Runs a batch of requests on worker threads while the calling thread can draw a progress line on
 * stderr. Workers take indices from an atomic counter and fill the matching result slots, and the
 * first failure stops further claims. The finished and active counts are shared under the mutex,
 * and each change wakes the caller, which joins all threads before returning the results.
 */
#include "mesh/run_requests.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <new>
#include <thread>

namespace qelt_mesh {

namespace {

struct Pool {
    Pool(const std::string& tool, const std::vector<RequestJob>& jobs, std::vector<RequestRun>& runs,
         unsigned timeout)
        : tool_path(tool), requests(jobs), results(runs), timeout_ms(timeout) {}
    const std::string& tool_path;
    const std::vector<RequestJob>& requests;
    std::vector<RequestRun>& results;
    unsigned timeout_ms;
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex mutex;
    std::condition_variable changed;
    size_t finished = 0;
    size_t active = 0;  // workers still running
};

void work(Pool& pool) {
    while (!pool.failed) {
        size_t index = pool.next++;
        if (index >= pool.requests.size())
            break;
        auto start = std::chrono::steady_clock::now();
        RequestRun& result = pool.results[index];
        result.ran = true;
        try {
            qelt::LodRequest request = *pool.requests[index].base;
            request.target_index_count = pool.requests[index].target_index_count;
            result.run = qelt::run_tool(pool.tool_path, request, pool.timeout_ms);
        } catch (const std::bad_alloc&) {
            // Caught here because an exception leaving the thread would end the process.
            result.out_of_memory = true;
            result.run.failure = "out of memory";
        }
        result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!result.run.failure.empty())
            pool.failed = true;
        // Taken only after the tool's run, so runs are not serialized. It is released at the end
        // of each iteration, before the lock below the loop is taken.
        std::lock_guard<std::mutex> lock(pool.mutex);
        ++pool.finished;
        pool.changed.notify_one();
    }
    std::lock_guard<std::mutex> lock(pool.mutex);
    --pool.active;
    pool.changed.notify_one();
}

}  // namespace

std::vector<RequestRun> run_requests(const std::string& tool_path, const std::vector<RequestJob>& requests,
                                     size_t workers, bool progress, unsigned timeout_ms) {
    std::vector<RequestRun> results(requests.size());
    Pool pool(tool_path, requests, results, timeout_ms);
    size_t count = std::max<size_t>(1, std::min(workers, requests.size()));
    // Set before the first thread starts: a worker that finished early would otherwise take the
    // count below 0 and wrap it.
    pool.active = count;
    std::vector<std::thread> threads;
    for (size_t w = 0; w < count; ++w)
        threads.emplace_back(work, std::ref(pool));
    if (progress) {
        std::unique_lock<std::mutex> lock(pool.mutex);
        // No real count equals this, so the first pass prints 0 done.
        size_t shown = SIZE_MAX;
        // Waits on active rather than on finished reaching the total, because after a failure some
        // requests never start.
        while (pool.active > 0) {
            if (shown != pool.finished) {
                shown = pool.finished;
                std::fprintf(stderr, "\rqelt-lod-mesh: simplifying, %zu of %zu requests done", shown,
                             requests.size());
                std::fflush(stderr);
            }
            // Releases the mutex while waiting, which lets the workers update the counts. A
            // timeout or spurious wakeup only repeats the checks.
            pool.changed.wait_for(lock, std::chrono::milliseconds(200));
        }
    }
    // Without progress this is the only wait. The threads refer to pool and results, so they must
    // end before either goes away.
    for (std::thread& thread : threads)
        thread.join();
    if (progress) {
        // Erase the line: what follows on the terminal starts clean.
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
    }
    return results;
}

}  // namespace qelt_mesh

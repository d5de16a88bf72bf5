// One piece of work on several threads at once, the calling thread among
// them: the way every stage that shares its items out runs them.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace qelt_mesh {

// Runs work(t) for t in 0 .. count - 1 (at least once), t = 0 on the
// calling thread, and returns when every one has.
inline void run_on_threads(size_t count, const std::function<void(size_t)>& work) {
    std::vector<std::thread> threads;
    for (size_t t = 1; t < count; ++t)
        threads.emplace_back(work, t);
    work(0);
    for (std::thread& thread : threads)
        thread.join();
}

// Hands items 0 .. items - 1 out to at most threads threads (at least one,
// the calling thread among them), each taking the next as it comes free:
// work(item, thread), thread in 0 .. threads - 1.
inline void share_items(size_t items, size_t threads, const std::function<void(size_t, size_t)>& work) {
    std::atomic<size_t> next{0};
    run_on_threads(std::max<size_t>(1, std::min(threads, items)), [&](size_t thread) {
        for (size_t item = next++; item < items; item = next++)
            work(item, thread);
    });
}

}  // namespace qelt_mesh

// One piece of work on several threads at once, the calling thread among
// them: the way every stage that shares its items out runs them.
#pragma once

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

}  // namespace qelt_mesh

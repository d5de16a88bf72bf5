#include "process/child_registry.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>

namespace qelt {

namespace {

// 0: free, -1: reserved for a child being started, else a process group.
constexpr size_t kMaxChildren = 1024;
std::atomic<pid_t> g_groups[kMaxChildren];
std::atomic<bool> g_stopping{false};

static_assert(std::atomic<pid_t>::is_always_lock_free, "the signal handler needs lock-free slots");
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

}  // namespace

void kill_all_children() {
    int saved_errno = errno;
    // The flag first: a child registered after the sweep below has passed
    // its slot sees it and is killed by its own run.
    g_stopping.store(true);
    for (std::atomic<pid_t>& slot : g_groups) {
        pid_t group = slot.load();
        if (group > 0)
            kill(-group, SIGKILL);
    }
    errno = saved_errno;
}

int reserve_child_slot() {
    if (g_stopping.load())
        return -ECANCELED;
    for (size_t i = 0; i < kMaxChildren; ++i) {
        pid_t expected = 0;
        if (g_groups[i].compare_exchange_strong(expected, -1))
            return static_cast<int>(i);
    }
    return -EAGAIN;
}

bool register_child_group(int slot, pid_t group) {
    g_groups[slot].store(group);
    if (!g_stopping.load())
        return true;
    kill(-group, SIGKILL);
    return false;
}

void release_child_slot(int slot) {
    g_groups[slot].store(0);
}

}  // namespace qelt

#include "mesh/run/interrupt.h"

#include <atomic>
#include <csignal>
#include <initializer_list>

#include "process/child_registry.h"

namespace qelt_mesh {

namespace {

// The signal that arrived (0: none yet), or kFrozen once the run has
// passed the point where it keeps its outputs. A lock-free atomic, so
// that the handler may change it.
constexpr int kFrozen = -1;
std::atomic<int> g_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free atomic");

// Async-signal-safe: one compare-and-swap, and kill_all_children, which
// only calls kill().
extern "C" void on_interrupt(int signal_number) {
    int none = 0;
    if (g_signal.compare_exchange_strong(none, signal_number) || none > 0)
        qelt::kill_all_children();
}

}  // namespace

void install_interrupt_handlers() {
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    // Blocked in the handler so that two signals do not race on g_signal.
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    sigaddset(&action.sa_mask, SIGHUP);
    // No SA_RESTART: a call that blocks (an open or read of a FIFO, a write
    // to a full pipe) returns EINTR, and the run stops instead of waiting.
    action.sa_flags = 0;
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal_number, &action, nullptr);
}

int interrupt_signal() {
    int value = g_signal.load();
    return value > 0 ? value : 0;
}

int freeze_interrupts() {
    int none = 0;
    if (g_signal.compare_exchange_strong(none, kFrozen))
        return 0;
    return none > 0 ? none : 0;
}

const char* interrupt_name(int signal_number) {
    switch (signal_number) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "a signal";
    }
}

}  // namespace qelt_mesh

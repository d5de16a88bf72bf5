#include "mesh/run/interrupt.h"

#include <csignal>
#include <initializer_list>

#include "process/child_registry.h"

namespace qelt_mesh {

namespace {

volatile std::sig_atomic_t g_signal = 0;

// Async-signal-safe: a store and kill_all_children, which only calls kill().
extern "C" void on_interrupt(int signal_number) {
    if (g_signal == 0)
        g_signal = signal_number;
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
    action.sa_flags = SA_RESTART;
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal_number, &action, nullptr);
}

int interrupt_signal() {
    return g_signal;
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

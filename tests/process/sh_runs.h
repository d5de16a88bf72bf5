// Shell scripts as children of run_child, and a look at whether a process
// they started is still alive.
#pragma once

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include <sys/types.h>

#include "process/child_process.h"

namespace qelt_process_test {

inline qelt::ChildRun run_sh(const std::string& script, const qelt::ChildOptions& options = {},
                             const std::string& input = "") {
    return qelt::run_child({"/bin/sh", "-c", script}, reinterpret_cast<const unsigned char*>(input.data()),
                           input.size(), options);
}

// True once pid has gone or is a zombie (killed, waiting for its reaper),
// looking for up to two seconds: SIGKILL takes a moment to land.
inline bool gone_within_2s(pid_t pid) {
    for (int tries = 0; tries < 200; ++tries) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string pid_field, name, state;
        if (!(stat >> pid_field >> name >> state) || state == "Z")
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace qelt_process_test

// Shared helpers of the tests that run the real binary.
#pragma once

#include <string>

#include "support/meshes.h"
#include "support/run_process.h"

namespace qelt_test {

inline std::string diagnostic(const std::string& message) {
    return "qelt-character-lod: " + message + "\n";
}

inline std::string as_string(const std::vector<unsigned char>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace qelt_test

// Expects a run that reported message with status 2 and left stdout empty.
#define EXPECT_REPORTED(result, message)                                  \
    do {                                                                  \
        const auto& r_ = (result);                                        \
        EXPECT_EQ(r_.status, 2);                                          \
        EXPECT_EQ(r_.err, qelt_test::diagnostic(message));                \
        EXPECT_EQ(r_.out.size(), 0u);                                     \
    } while (0)

// Shared helpers of the tests that run the real binary.
#pragma once

#include <string>

#include "support/meshes.h"
#include "support/run_process.h"

namespace qelt_test {

inline std::string diagnostic(const std::string& message, const char* program = "qelt-character-lod") {
    return std::string(program) + ": " + message + "\n";
}

#ifdef QELT_UPDATE_TOOL_PATH
// Both tools, which read the same requests with the same checks.
struct ToolUnderTest {
    const char* path;
    const char* name;
};
inline const ToolUnderTest kBothTools[] = {{QELT_TOOL_PATH, "qelt-character-lod"},
                                           {QELT_UPDATE_TOOL_PATH, "qelt-character-lod-update"}};
#endif

inline std::string as_string(const std::vector<unsigned char>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace qelt_test

// Tests that hold the tool to RLIMIT_DATA cannot run under the sanitizers,
// whose runtime reserves far more address space than such limits allow;
// there they are reported as skipped.
#ifdef QELT_SANITIZE
#define SKIP_UNDER_SANITIZERS() GTEST_SKIP() << "the sanitizer runtime reserves more memory than the limit"
#else
#define SKIP_UNDER_SANITIZERS() static_cast<void>(0)
#endif

// Expects a run that reported message with status 2 and left stdout empty.
#define EXPECT_REPORTED(result, message)                                  \
    do {                                                                  \
        const auto& r_ = (result);                                        \
        EXPECT_EQ(r_.status, 2);                                          \
        EXPECT_EQ(r_.err, qelt_test::diagnostic(message));                \
        EXPECT_EQ(r_.out.size(), 0u);                                     \
    } while (0)

// The same for the named program.
#define EXPECT_REPORTED_BY(result, program, message)                      \
    do {                                                                  \
        const auto& r_ = (result);                                        \
        EXPECT_EQ(r_.status, 2);                                          \
        EXPECT_EQ(r_.err, qelt_test::diagnostic(message, program));       \
        EXPECT_EQ(r_.out.size(), 0u);                                     \
    } while (0)

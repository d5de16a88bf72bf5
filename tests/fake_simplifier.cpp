// A stand-in for the simplifier library, linked into test builds of the
// tools so that the acceptance test can be driven with any result.
// QELT_FAKE_RESULT="COUNT ERROR" sets what the call returns; ERROR may be
// nan, inf or -inf. The first min(COUNT, index_count) source indices are
// copied to destination (the update call leaves them in place).
// QELT_FAKE_MOVE="nan" or "inf" makes the update call move the first
// result vertex there.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "meshopt/qelt_meshopt.h"

namespace {

// What QELT_FAKE_RESULT asks the call to return.
size_t fake_result(float* result_error) {
    const char* setting = std::getenv("QELT_FAKE_RESULT");
    unsigned long long count = 0;
    char error_text[32] = "0";
    if (setting)
        std::sscanf(setting, "%llu %31s", &count, error_text);
    float error = 0.0f;
    if (std::strcmp(error_text, "nan") == 0)
        error = std::numeric_limits<float>::quiet_NaN();
    else if (std::strcmp(error_text, "inf") == 0)
        error = std::numeric_limits<float>::infinity();
    else if (std::strcmp(error_text, "-inf") == 0)
        error = -std::numeric_limits<float>::infinity();
    else
        error = std::strtof(error_text, nullptr);
    *result_error = error;
    return static_cast<size_t>(count);
}

}  // namespace

extern "C" size_t meshopt_simplifyWithAttributes(
    unsigned int* destination, const unsigned int* indices, size_t index_count, const float*, size_t,
    size_t, const float*, size_t, const float*, size_t, const unsigned char*, size_t, float,
    unsigned int, float* result_error) {
    size_t count = fake_result(result_error);
    size_t copied = count < index_count ? count : index_count;
    std::memcpy(destination, indices, copied * sizeof(unsigned int));
    return count;
}

extern "C" size_t meshopt_simplifyWithUpdate(unsigned int* indices, size_t index_count, float* vertex_positions,
                                             size_t, size_t, float*, size_t, const float*, size_t,
                                             const unsigned char*, size_t, float, unsigned int,
                                             float* result_error) {
    size_t count = fake_result(result_error);
    const char* move = std::getenv("QELT_FAKE_MOVE");
    if (move && index_count > 0)
        vertex_positions[3 * indices[0]] = std::strcmp(move, "nan") == 0 ? std::numeric_limits<float>::quiet_NaN()
                                                                        : std::numeric_limits<float>::infinity();
    return count;
}

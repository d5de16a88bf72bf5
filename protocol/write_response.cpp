/*
 * Streams an accepted result to stdout as a fixed header followed by its arrays, in the order the
 * client decoders read them. Nothing is checked between writes; success is decided once at the
 * end, after the flush.
 */
#include "protocol/write_response.h"

#include <cstdint>
#include <cstdio>

#include "io/write_u32.h"
#include "protocol/diagnostics.h"
#include "protocol/update_format.h"
#include "protocol/wire.h"
#include "tool/report_failure.h"

namespace qelt {

bool write_response(const uint32_t* indices, size_t result_index_count, float result_error) {
    std::fwrite(kMagic, 1, kMagicBytes, stdout);
    write_u32(kFormatVersion);
    write_u32(static_cast<uint32_t>(result_index_count));
    write_u32(f32_bits(result_error));
    write_words(indices, result_index_count);

    // One check for every write above: a failed write leaves the error
    // indicator set.
    if (std::ferror(stdout) || std::fflush(stdout) != 0) {
        report_failure(kWriteFailed);
        return false;
    }
    return true;
}

bool write_update_response(const uint32_t* indices, size_t result_index_count, float result_error,
                           const std::vector<uint32_t>& vertices, const float* positions, const float* attributes,
                           size_t attribute_count) {
    std::fwrite(kUpdateMagic, 1, kMagicBytes, stdout);
    // The response has its own version, 1, even when the request was version 2.
    write_u32(kFormatVersion);
    write_u32(static_cast<uint32_t>(result_index_count));
    write_u32(f32_bits(result_error));
    write_u32(static_cast<uint32_t>(vertices.size()));
    write_words(indices, result_index_count);
    write_words(vertices.data(), vertices.size());
    // Each listed vertex number picks its row from the full arrays: with 2 attributes, vertex 5
    // takes positions 15 to 17 and attributes 10 and 11.
    for (uint32_t v : vertices) {
        write_words(positions + 3 * size_t(v), 3);
        write_words(attributes + attribute_count * v, attribute_count);
    }
    if (std::ferror(stdout) || std::fflush(stdout) != 0) {
        report_failure(kWriteFailed);
        return false;
    }
    return true;
}

}  // namespace qelt

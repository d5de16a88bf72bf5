#include "protocol/write_response.h"

#include <cstdint>
#include <cstdio>

#include "io/write_u32.h"
#include "protocol/diagnostics.h"
#include "protocol/wire.h"
#include "tool/report_failure.h"

namespace qelt {

bool write_response(const uint32_t* indices, size_t result_index_count, float result_error) {
    std::fwrite(kMagic, 1, kMagicBytes, stdout);
    write_u32(kFormatVersion);
    write_u32(static_cast<uint32_t>(result_index_count));
    write_u32(f32_bits(result_error));
    // The indices leave in blocks, encoded little-endian into a local
    // buffer: one fwrite per block instead of four byte puts per index.
    unsigned char block[4096];
    for (size_t begin = 0; begin < result_index_count; begin += sizeof(block) / 4) {
        size_t count = result_index_count - begin < sizeof(block) / 4 ? result_index_count - begin : sizeof(block) / 4;
        for (size_t i = 0; i < count; ++i) {
            uint32_t value = indices[begin + i];
            block[4 * i] = static_cast<unsigned char>(value);
            block[4 * i + 1] = static_cast<unsigned char>(value >> 8);
            block[4 * i + 2] = static_cast<unsigned char>(value >> 16);
            block[4 * i + 3] = static_cast<unsigned char>(value >> 24);
        }
        std::fwrite(block, 1, 4 * count, stdout);
    }

    // One check for every write above: a failed write leaves the error
    // indicator set.
    if (std::ferror(stdout) || std::fflush(stdout) != 0) {
        report_failure(kWriteFailed);
        return false;
    }
    return true;
}

}  // namespace qelt

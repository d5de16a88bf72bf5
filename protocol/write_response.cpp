#include "protocol/write_response.h"

#include <cstdint>
#include <cstdio>

#include "io/write_u32.h"
#include "protocol/wire.h"
#include "tool/report_failure.h"

namespace qelt {

bool write_response(const uint32_t* indices, size_t result_index_count, float result_error) {
    std::fwrite(kMagic, 1, kMagicBytes, stdout);
    write_u32(kFormatVersion);
    write_u32(static_cast<uint32_t>(result_index_count));
    write_u32(f32_bits(result_error));
    for (size_t i = 0; i < result_index_count; ++i)
        write_u32(indices[i]);

    // One check for every write above: a failed write leaves the error
    // indicator set.
    if (std::ferror(stdout) || std::fflush(stdout) != 0) {
        report_failure("result could not be written");
        return false;
    }
    return true;
}

}  // namespace qelt

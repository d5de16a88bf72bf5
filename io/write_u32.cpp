#include "io/write_u32.h"

#include <cstdio>

namespace qelt {

void write_u32(uint32_t value) {
    unsigned char bytes[4] = {
        static_cast<unsigned char>(value),
        static_cast<unsigned char>(value >> 8),
        static_cast<unsigned char>(value >> 16),
        static_cast<unsigned char>(value >> 24),
    };
    std::fwrite(bytes, 1, sizeof(bytes), stdout);
}

}  // namespace qelt

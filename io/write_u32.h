// Little-endian 32-bit output through the buffered standard output stream.
#pragma once

#include <cstdint>

namespace qelt {

// Writes value's 4 bytes to standard output, least significant first. The
// stream's error indicator records any failure; callers check it once.
void write_u32(uint32_t value);

}  // namespace qelt

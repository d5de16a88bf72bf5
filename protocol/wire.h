// Little-endian loads from the wire, independent of host byte order.
#pragma once

#include <cstdint>
#include <cstring>

namespace qelt {

inline uint32_t load_u32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline float load_f32(const unsigned char* p) {
    uint32_t bits = load_u32(p);
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

inline uint32_t f32_bits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

}  // namespace qelt

// The Quake model formats' little-endian records, read out of a file held
// whole. Counts and offsets come from strangers: a block is read only once
// md_block_fits has said it lies inside the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "protocol/wire.h"

namespace qelt_scene {

inline int32_t md_i32(const unsigned char* p) {
    return static_cast<int32_t>(qelt::load_u32(p));
}

inline int16_t md_i16(const unsigned char* p) {
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8));
}

inline uint16_t md_u16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

inline float md_f32(const unsigned char* p) {
    return qelt::load_f32(p);
}

// Whether count records of stride bytes from offset lie inside a file of
// size bytes. Negative values never fit; the sums are worked out in 64 bits,
// where values read from 32-bit fields cannot overflow.
inline bool md_block_fits(size_t size, int64_t offset, int64_t count, int64_t stride) {
    if (offset < 0 || count < 0 || stride < 0)
        return false;
    if (static_cast<uint64_t>(offset) > size)
        return false;
    uint64_t room = size - static_cast<uint64_t>(offset);
    return stride == 0 || static_cast<uint64_t>(count) <= room / static_cast<uint64_t>(stride);
}

// A fixed-length name field: up to its first NUL.
inline std::string md_name(const unsigned char* p, size_t length) {
    const void* end = std::memchr(p, 0, length);
    size_t used = end ? static_cast<size_t>(static_cast<const unsigned char*>(end) - p) : length;
    return std::string(reinterpret_cast<const char*>(p), used);
}

}  // namespace qelt_scene

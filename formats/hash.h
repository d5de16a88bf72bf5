// FNV-1a, 64 bits: a small, stable hash for names and contents that must
// hash the same on every machine and in every release (shards, stamps).
// Not for anything an attacker could gain by colliding.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qelt_mesh {

// Hashes size bytes at data; seed continues an earlier hash.
inline uint64_t fnv1a(const void* data, size_t size, uint64_t seed = 14695981039346656037ull) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    uint64_t hash = seed;
    for (size_t i = 0; i < size; ++i) {
        hash ^= bytes[i];
        hash *= 1099511628211ull;
    }
    return hash;
}

}  // namespace qelt_mesh

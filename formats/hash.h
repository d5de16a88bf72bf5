// FNV-1a, 64 bits: a fast hash with no state beyond its value, for stamps
// and hash tables keyed by bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qelt_mesh {

constexpr uint64_t kFnvOffset = 14695981039346656037ull;
constexpr uint64_t kFnvPrime = 1099511628211ull;

// The hash of size bytes, continuing from hash (kFnvOffset to start).
inline uint64_t fnv1a(const void* data, size_t size, uint64_t hash = kFnvOffset) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
        hash ^= bytes[i];
        hash *= kFnvPrime;
    }
    return hash;
}

inline uint64_t fnv1a(const std::string& text, uint64_t hash = kFnvOffset) {
    return fnv1a(text.data(), text.size(), hash);
}

}  // namespace qelt_mesh

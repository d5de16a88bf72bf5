#include "formats/glb.h"

#include <cstdint>

namespace qelt_mesh {

namespace {

uint32_t u32_at(const unsigned char* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

}  // namespace

bool glb_json_chunk(const unsigned char* bytes, size_t size, size_t& offset, size_t& length) {
    // 12-byte header ("glTF", version, length), then the first chunk's
    // length and type ("JSON").
    if (size < 20 || u32_at(bytes) != 0x46546C67u || u32_at(bytes + 16) != 0x4E4F534Au)
        return false;
    size_t chunk = u32_at(bytes + 12);
    if (chunk > size - 20)
        return false;
    offset = 20;
    length = chunk;
    return true;
}

}  // namespace qelt_mesh

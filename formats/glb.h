// The binary glTF container: a 12-byte header, then chunks, the first of
// them JSON.
#pragma once

#include <cstddef>

namespace qelt_mesh {

// Finds the JSON chunk of a GLB file: false when the header or the first
// chunk is not one, or the chunk runs past the end.
bool glb_json_chunk(const unsigned char* bytes, size_t size, size_t& offset, size_t& length);

}  // namespace qelt_mesh

// The URIs of a glTF file's buffers and images as the file writes them,
// found in its JSON text by a small strict reader before (or instead of) a
// full parser: the loaders check them first, so that a hostile reference
// is refused under its own name and kind before any data: URI is decoded,
// and the report finds the files a model needs.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qelt_mesh {

struct GltfUri {
    const char* label = nullptr;  // "buffer" or "image"
    std::string uri;              // JSON escapes decoded, percent escapes kept
    size_t begin = 0;             // the string in the JSON text, quotes included
    size_t end = 0;
};

// Lists the "uri" strings of the objects in the top-level "buffers" and
// "images" arrays. One pass; nesting past 512 levels counts as malformed.
// Returns false when the text is not one well-formed JSON object; uris
// then holds what was found before the fault.
bool list_gltf_uris(const char* text, size_t size, std::vector<GltfUri>& uris);

}  // namespace qelt_mesh

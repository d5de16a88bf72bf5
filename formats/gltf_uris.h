// The URIs of a glTF file's buffers and images as the file writes them,
// found in its JSON text before tinygltf parses it. Checking them first
// refuses a hostile reference under its own name and kind (tinygltf hands
// its callbacks decoded names only) and before any data: URI is decoded.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "files/file_access.h"

namespace qelt_mesh {

struct GltfUri {
    const char* label;  // "buffer" or "image"
    std::string uri;    // JSON escapes decoded, percent escapes kept
};

// Lists the "uri" strings of the top-level "buffers" and "images" arrays'
// objects. One pass, no recursion (run json_too_deep first all the same: the
// parser comes next). False when a string is malformed; the parser then
// reports the file.
bool list_gltf_uris(const char* text, size_t size, std::vector<GltfUri>& uris);

// Checks each through the policy: a file reference with check_uri, a data:
// URI by the size its base64 text decodes to. Returns an empty string, or
// the first refusal.
std::string check_gltf_uris(const FileAccessPolicy& policy, const std::vector<GltfUri>& uris);

}  // namespace qelt_mesh

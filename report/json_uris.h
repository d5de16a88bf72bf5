// The external files a glTF document names: the "uri" of each buffer and
// image, as written (still percent-encoded).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qelt_report {

struct JsonUri {
    std::string uri;  // JSON escapes decoded, percent escapes kept
    size_t begin = 0;  // the string in the JSON text, quotes included
    size_t end = 0;
};

// Reads the JSON text of a glTF document. Returns false when it is not
// well-formed JSON; uris then holds what was found before the fault.
bool gltf_uris(const std::string& json, std::vector<JsonUri>& uris);

}  // namespace qelt_report

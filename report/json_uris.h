// The external files a glTF document names: the "uri" of each buffer and
// image, as written (still percent-encoded).
#pragma once

#include <string>
#include <vector>

namespace qelt_report {

// Reads the JSON text of a glTF document. Returns false when it is not
// well-formed JSON; uris then holds what was found before the fault.
bool gltf_uris(const std::string& json, std::vector<std::string>& uris);

}  // namespace qelt_report

// The file access policy in the shape the two loaders take it: filesystem
// callbacks for tinygltf and a material reader for tinyobjloader. Either
// way a refusal fails the read, and reads.fault keeps the first one in our
// words, since each loader reports it in its own.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <tiny_gltf.h>
#include <tiny_obj_loader.h>

#include "files/file_access.h"

namespace qelt_mesh {

// Callbacks for TinyGLTF::SetFsCallbacks, with reads as their user data.
// Load with an empty base directory: tinygltf then hands over each URI
// (percent-decoded) as it stands, and the policy takes relative names from
// the input's folder. Every name "exists", so that tinygltf never goes on
// to try it in the working directory; reading it is what may fail. Nothing
// is ever written through them.
tinygltf::FsCallbacks gltf_file_callbacks(FileReads& reads);

// Reads each "mtllib" file through the policy and parses it with
// tinyobjloader's LoadMtl. A refused library fails the call; tinyobjloader
// only warns about that, so check reads.fault after LoadObj.
class PolicyMaterialReader : public tinyobj::MaterialReader {
public:
    explicit PolicyMaterialReader(FileReads& reads) : reads_(reads) {}
    bool operator()(const std::string& name, std::vector<tinyobj::material_t>* materials,
                    std::map<std::string, int>* ids, std::string* warnings, std::string* errors) override;

private:
    FileReads& reads_;
};

}  // namespace qelt_mesh

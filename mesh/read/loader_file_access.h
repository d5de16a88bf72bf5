// The file access policy in the shape the two loaders take it: filesystem
// callbacks for tinygltf and a material reader for tinyobjloader. Either
// way a refusal fails the read, and reads.fault keeps the first one in our
// words, since each loader reports it in its own.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include <tiny_gltf.h>
#include <tiny_obj_loader.h>

#include "files/file_access.h"
#include "formats/gltf_uris.h"

namespace qelt_mesh {

// What the glTF callbacks read through: reads, and the names they leave
// unread, as tinygltf asks for them. The levels carry an image over by its
// name, never its bytes, so a file only images name is not read at all
// (check_gltf_uris has checked it); tinygltf then keeps its URI.
struct GltfFileReads {
    FileReads* reads = nullptr;
    std::set<std::string> unread;
};

// The names of the files that only images name, as tinygltf asks for them
// (percent-decoded, a '+' as a space).
std::set<std::string> image_only_names(const std::vector<GltfUri>& uris);

// Callbacks for TinyGLTF::SetFsCallbacks, with files as their user data.
// Load with an empty base directory: tinygltf then hands over each URI
// (percent-decoded) as it stands, and the policy takes relative names from
// the input's folder. Every name "exists", so that tinygltf never goes on
// to try it in the working directory; reading it is what may fail. Nothing
// is ever written through them.
tinygltf::FsCallbacks gltf_file_callbacks(GltfFileReads& files);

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

#include "mesh/plan/input_digest.h"

#include "files/file_access.h"
#include "files/paths.h"
#include "formats/gltf_uris.h"
#include "formats/hash.h"
#include "formats/glb.h"
#include "formats/uri.h"
#include "formats/obj_references.h"

namespace qelt_mesh {

namespace {

void mix(uint64_t& digest, const std::string& bytes) {
    uint64_t size = bytes.size();
    digest = fnv1a(&size, sizeof(size), digest);
    digest = fnv1a(bytes.data(), bytes.size(), digest);
}

// Mixes in a named file, just read by reads: its name, then its bytes or
// why it was not read.
void mix_named(InputDigest& digest, const FileReads& reads, const std::string& name, const std::string& fault,
               const std::string& bytes) {
    mix(digest.value, name);
    mix(digest.value, fault.empty() ? "bytes" : "refused " + fault);
    if (fault.empty()) {
        mix(digest.value, bytes);
        digest.named.push_back(reads.real_path);
    }
}

void mix_gltf_references(FileReads& reads, const char* json, size_t size, InputDigest& digest) {
    std::vector<GltfUri> uris;
    if (!list_gltf_uris(json, size, uris))
        return;  // the reader refuses the file
    for (const GltfUri& uri : uris) {
        if (is_data_uri(uri.uri))
            continue;  // part of the input's own bytes
        std::string bytes, fault = read_uri(reads, uri.label, uri.uri, bytes);
        mix_named(digest, reads, uri.uri, fault, bytes);
    }
}

void mix_obj_references(FileReads& reads, const std::string& text, InputDigest& digest) {
    for (const std::string& library : obj_material_libraries(text)) {
        std::string library_text, fault = read_path(reads, "material library", library, library_text);
        mix_named(digest, reads, library, fault, library_text);
        if (!fault.empty())
            continue;
        // A texture is named from its library's folder.
        std::string folder = directory_of(library);
        for (const std::string& texture : mtl_textures(library_text)) {
            std::string path = folder == "." ? texture : join_path(folder, texture);
            std::string bytes;
            fault = read_path(reads, "texture", path, bytes);
            mix_named(digest, reads, path, fault, bytes);
        }
    }
}

}  // namespace

std::string input_digest(const Options& options, const std::string& path, MeshFormat format, InputDigest& digest) {
    std::string bytes, fault = read_input(path, kDefaultMaxInputBytes, bytes);
    if (!fault.empty())
        return path + ": " + fault;
    digest = InputDigest();
    digest.value = fnv1a(nullptr, 0);
    mix(digest.value, bytes);
    // The read stage reports a policy that cannot be set up.
    FileAccessPolicy policy;
    for (const std::string& root : options.allow_outside)
        if (!add_allowed_root(root, policy).empty())
            return "";
    if (!set_input_folder(path, policy).empty())
        return "";
    FileReads reads;
    reads.policy = &policy;
    if (format == MeshFormat::kObj) {
        mix_obj_references(reads, bytes, digest);
    } else if (format == MeshFormat::kGltf) {
        mix_gltf_references(reads, bytes.data(), bytes.size(), digest);
    } else if (format == MeshFormat::kGlb) {
        size_t offset = 0, length = 0;
        const unsigned char* data = reinterpret_cast<const unsigned char*>(bytes.data());
        if (glb_json_chunk(data, bytes.size(), offset, length))
            mix_gltf_references(reads, bytes.data() + offset, length, digest);
    }
    return "";
}

}  // namespace qelt_mesh

/*
 * Reduces an input and the files it refers to into one running hash. input_digest hashes the
 * input's own bytes, then picks a walk by format: the libraries and textures of an OBJ, the URIs
 * of a glTF or GLB, or the neighbouring files of a scene format. The walks pass what they find
 * through mix_named, which adds the name and then the content or the reason for refusal. Since the
 * hash runs on from one call to the next, their order is part of the result. The real paths of the
 * files read are collected beside it in digest.named.
 */
#include "mesh/plan/input_digest.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>

#include "files/file_access.h"
#include "files/image_files.h"
#include "formats/display_text.h"
#include "files/paths.h"
#include "formats/gltf_uris.h"
#include "formats/hash.h"
#include "formats/glb.h"
#include "formats/uri.h"
#include "formats/obj_references.h"
#include "mesh/mesh_formats.h"
#include "scene_read/iqm_header.h"

namespace qelt_mesh {

namespace {

// The length goes in ahead of the bytes to keep the boundaries: "ab" then "c" feeds the hash
// differently from "a" then "bc".
void mix(uint64_t& digest, const std::string& bytes) {
    uint64_t size = bytes.size();
    digest = fnv1a(&size, sizeof(size), digest);
    digest = fnv1a(bytes.data(), bytes.size(), digest);
}

// What mix gives for a file's bytes, taken a piece at a time.
ByteSink mixing_sink(uint64_t& digest) {
    // start has to come once, with the full size, before the first piece, or the value differs
    // from what mix gives. Both functions hold digest by reference, so the sink must not outlive
    // it.
    return ByteSink{[&digest](size_t size) {
                        uint64_t bytes = size;
                        digest = fnv1a(&bytes, sizeof(bytes), digest);
                    },
                    [&digest](const char* data, size_t size) { digest = fnv1a(data, size, digest); }};
}

// Mixes in a named file: its name, then its bytes (streamed by read) or
// why it was not read. real_path is where it was read from.
void mix_named(InputDigest& digest, const std::string& name,
               const std::function<std::string(const ByteSink&, std::string&)>& read) {
    mix(digest.value, name);
    // The read hashes into a copy. One that fails halfway has already mixed in some pieces, and
    // dropping the copy keeps them out of the digest. The "bytes" and "refused" marks tell the two
    // outcomes apart.
    uint64_t read_value = digest.value;
    mix(read_value, "bytes");
    std::string real_path, fault = read(mixing_sink(read_value), real_path);
    if (fault.empty()) {
        digest.value = read_value;
        digest.named.push_back(real_path);
    } else {
        mix(digest.value, "refused " + fault);
    }
}

// Mixes in an image file, read once however many images name it: named
// again, it counts by the name it was read under.
void mix_image(InputDigest& digest, ImageFiles& images, std::vector<std::string>& first_names,
               const std::string& label, const std::string& name, const char* reason, size_t index) {
    mix_named(digest, name, [&](const ByteSink& sink, std::string& real_path) -> std::string {
        // An empty entry means the file has not been read yet. If a.png and ./a.png both resolve
        // to index 0, the first mixes in the bytes and the second just the text "same as a.png".
        if (!reason && index < first_names.size() && !first_names[index].empty()) {
            std::string same = "same as " + first_names[index];
            sink.start(same.size());
            sink.piece(same.data(), same.size());
        } else {
            // A reason passed in means the lookup already refused the name, so nothing is streamed
            // and index is not used.
            if (!reason)
                reason = stream_image(images, index, sink);
            if (reason)
                return label + " '" + quote_name(name) + "': " + reason;
            // The max keeps a lower index from shrinking the list and losing names recorded
            // before.
            first_names.resize(std::max(first_names.size(), index + 1));
            first_names[index] = name;
        }
        real_path = images.files[index].real_path;
        return "";
    });
}

void mix_gltf_references(FileReads& reads, const char* json, size_t size, InputDigest& digest) {
    std::vector<GltfUri> uris;
    if (!list_gltf_uris(json, size, uris))
        return;  // the reader refuses the file
    ImageFiles images;
    images.policy = reads.policy;
    std::vector<std::string> first_names;
    for (const GltfUri& uri : uris) {
        if (is_data_uri(uri.uri))
            continue;  // part of the input's own bytes
        // Images go through the index so that repeats are not read again. Other URIs are streamed
        // each time they are named.
        if (std::string(uri.label) == "image") {
            size_t index = 0;
            const char* reason = find_image_uri(images, uri.uri, index);
            mix_image(digest, images, first_names, uri.label, uri.uri, reason, index);
            continue;
        }
        mix_named(digest, uri.uri, [&](const ByteSink& sink, std::string& real_path) {
            std::string fault = stream_uri(reads, uri.label, uri.uri, sink);
            real_path = reads.real_path;
            return fault;
        });
    }
}

void mix_obj_references(FileReads& reads, const std::string& text, InputDigest& digest) {
    // Shared by all the libraries of the input, so a texture that two of them name is read once.
    ImageFiles images;
    images.policy = reads.policy;
    std::vector<std::string> first_names;
    for (const std::string& library : obj_material_libraries(text)) {
        std::string library_text;
        mix_named(digest, library, [&](const ByteSink& sink, std::string& real_path) {
            // The library is read whole, not streamed, because its text is searched for textures
            // below. The sink is therefore fed by hand, in the same order of size, then bytes.
            std::string fault = read_path(reads, "material library", library, library_text);
            if (fault.empty()) {
                sink.start(library_text.size());
                sink.piece(library_text.data(), library_text.size());
            }
            real_path = reads.real_path;
            return fault;
        });
        // A library that was not read has no textures to follow; its refusal is already in the
        // digest.
        if (reads.reason)
            continue;
        // A texture is named from its library's folder.
        std::string folder = directory_of(library);
        // For a library in the folder mat, wood.png becomes mat/wood.png. A folder of "." adds
        // nothing, and the name is used as it stands.
        for (const std::string& texture : mtl_textures(library_text)) {
            std::string path = folder == "." ? texture : join_path(folder, texture);
            size_t index = 0;
            const char* reason = find_image_path(images, path, index);
            mix_image(digest, images, first_names, "texture", path, reason, index);
        }
    }
}

// The text must be longer than the ending: a file called just ".md3" does not match.
bool ends_with(const std::string& text, const char* end) {
    size_t size = std::strlen(end);
    return text.size() > size && text.compare(text.size() - size, size, end) == 0;
}

// The files beside an input of another format that its reader may read
// too, by their names alone: those that start with the input's stem and a
// '.' or '_' (hero.skeleton, hero.md5anim, hero_default.skin; not the
// program's own NAME_lods and NAME_lodK), and per format the animation
// files and parts it gathers (every .md5anim; an IQM's animation-only
// files; a Quake III player's parts, skins and animation.cfg).
std::vector<std::string> scene_companions(const FileAccessPolicy& policy, const std::string& path, MeshFormat format) {
    constexpr size_t kMaxCompanions = 1024;
    std::string name = file_name_of(path), stem = ascii_lower(format_stem(name));
    std::vector<std::string> names;
    if (format == MeshFormat::kIqm)
        for (const std::string& beside : qelt_scene::iqm_animation_files_beside(path))
            names.push_back(file_name_of(beside));
    std::error_code error;
    std::filesystem::directory_iterator entries(policy.input_folder, error), end;
    // A folder that cannot be opened skips the loop without a fault. The limit counts the IQM
    // names gathered above as well.
    for (; !error && entries != end && names.size() < kMaxCompanions; entries.increment(error)) {
        std::string entry = entries->path().filename().string(), low = ascii_lower(entry);
        if (entry == name || !entries->is_regular_file(error))
            continue;
        // With the stem hero, the first test compares 5 characters with "hero." and the second
        // with "hero_". The last compares 8 with "hero_lod", which rules out hero_lods and
        // hero_lod1. Both sides are in lower case, so Hero.skin matches too.
        bool stem_named = low.compare(0, stem.size() + 1, stem + ".") == 0 ||
                          (low.compare(0, stem.size() + 1, stem + "_") == 0 &&
                           low.compare(0, stem.size() + 4, stem + "_lod") != 0);
        bool gathered = (format == MeshFormat::kMd5 && ends_with(low, ".md5anim")) ||
                        (format == MeshFormat::kMd3 &&
                         (ends_with(low, ".md3") || ends_with(low, ".skin") || low == "animation.cfg"));
        if (stem_named || gathered)
            names.push_back(entry);
    }
    // A directory is listed in no fixed order, while the digest depends on order, so the names are
    // sorted. An IQM animation file can be found both ways, and unique drops the repeat.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

void mix_scene_companions(FileReads& reads, const std::string& path, MeshFormat format, InputDigest& digest) {
    for (const std::string& name : scene_companions(*reads.policy, path, format))
        mix_named(digest, name, [&](const ByteSink& sink, std::string& real_path) {
            // stream_uri takes a URI, so a file name with a space or a percent sign has to be
            // encoded first. The digest still gets the plain name.
            std::string fault = stream_uri(reads, "file", percent_encode_name(name), sink);
            real_path = reads.real_path;
            return fault;
        });
}

}  // namespace

// A fault is returned only when the input itself cannot be read, and digest is then left
// untouched. Trouble with a referenced file becomes part of the value instead.
std::string input_digest(const Options& options, const std::string& path, MeshFormat format, InputDigest& digest) {
    std::string bytes, fault = read_input(path, kDefaultMaxInputBytes, bytes);
    if (!fault.empty())
        return path + ": " + fault;
    digest = InputDigest();
    // Hashing no bytes gives the starting value that the later calls carry on from.
    digest.value = fnv1a(nullptr, 0);
    mix(digest.value, bytes);
    // The read stage reports a policy that cannot be set up.
    FileAccessPolicy policy;
    // If a root or the input folder is refused, the digest stays at the input's own bytes and no
    // fault is returned.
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
        // offset and length mark the JSON inside bytes. The rest of the GLB was hashed with the
        // whole file above, so only outside references remain to be added.
        if (glb_json_chunk(data, bytes.size(), offset, length))
            mix_gltf_references(reads, bytes.data() + offset, length, digest);
    } else if (is_scene_format(format)) {
        mix_scene_companions(reads, path, format, digest);
    }
    return "";
}

}  // namespace qelt_mesh

#include "report/model_files.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/file_access.h"
#include "files/paths.h"
#include "formats/base64.h"
#include "formats/glb.h"
#include "formats/gltf_uris.h"
#include "formats/uri.h"

namespace qelt_report {

namespace {

// The real path of the folder of path, or its folder as written when it
// cannot be resolved (then nothing in it resolves either).
std::string real_directory_of(const std::string& path) {
    std::string folder = qelt_mesh::directory_of(path), real;
    char* resolved = realpath(folder.c_str(), nullptr);
    if (resolved) {
        real = resolved;
        std::free(resolved);
    }
    return real.empty() ? folder : real;
}

std::string extension_of(const std::string& path) {
    size_t dot = path.rfind('.'), slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    return qelt_mesh::ascii_lower(path.substr(dot + 1));
}

size_t add_file(FileSet& set, const std::string& real, std::string& bytes) {
    auto known = set.index_of.find(real);
    if (known != set.index_of.end())
        return known->second;
    set.index_of[real] = set.files.size();
    set.files.push_back(EmbeddedFile{real, std::move(bytes)});
    return set.files.size() - 1;
}

void add_note(FileSet& set, const std::string& note) {
    for (const std::string& n : set.notes)
        if (n == note)
            return;
    set.notes.push_back(note);
}

// Whether name, from base, would be a file in the folder of a model that
// is not there: missing, which the page may say, rather than refused.
bool missing_beside_model(const FileSet& set, const std::string& base, const std::string& name) {
    std::string candidate = base + "/" + name;
    struct stat info;
    if (lstat(candidate.c_str(), &info) == 0 || errno != ENOENT)
        return false;
    std::string folder = real_directory_of(candidate);
    return std::find(set.model_folders.begin(), set.model_folders.end(), folder) != set.model_folders.end();
}

// Finds a referenced file from the folder of the file that names it,
// through the file access policy, an image (image) within the image cap.
// A file found before is not read again. Returns whether it was embedded;
// if not, a note says why.
bool embed_reference(const std::string& owner, const std::string& ref, bool image, FileSet& set, size_t& index) {
    const std::string& path = ref;
    if (path.empty())
        return false;
    std::string scheme;
    // The page's loaders look names up relative to the file that names them.
    if (path[0] == '/' || qelt_mesh::uri_scheme(path, scheme) || path.find('\0') != std::string::npos) {
        add_note(set, owner + ": " + path + " left out (not a relative path)");
        return false;
    }
    qelt_mesh::FileReads reads;
    reads.base = real_directory_of(owner);
    std::string real;
    if (!qelt_mesh::resolve_path_reason(set.policy, path, real, reads.base) && set.index_of.count(real)) {
        index = set.index_of[real];
        return true;
    }
    qelt_mesh::FileAccessPolicy policy = set.policy;
    if (image)
        policy.max_file_bytes = std::min(policy.max_file_bytes, policy.max_image_bytes);
    reads.policy = &policy;
    reads.bytes_read = set.bytes_read;
    std::string bytes;
    qelt_mesh::read_path(reads, "file", path, bytes);
    const char* reason = reads.reason;
    if (!reason) {
        set.bytes_read = reads.bytes_read;
        index = add_file(set, reads.real_path, bytes);
        return true;
    }
    if (reason == qelt_mesh::kReasonNotFound || (reason == qelt_mesh::kReasonOutside && missing_beside_model(set, reads.base, path)))
        add_note(set, owner + ": " + path + " not found");
    else if (reason == qelt_mesh::kReasonOutside)
        add_note(set, owner + ": " + path + " left out (outside the folders of the models)");
    else
        add_note(set, owner + ": " + path + " could not be read: " + reason);
    return false;
}

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    while (true) {
        at = text.find_first_not_of(" \t\r", at);
        if (at == std::string::npos)
            return out;
        size_t end = text.find_first_of(" \t\r", at);
        out.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end;
    }
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        out.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return out;
}

// A texture statement's file name as the page's MTL loader reads it: the
// words left after its -bm, -mm, -s and -o options, joined by spaces.
std::string texture_name(const std::string& value) {
    std::vector<std::string> items = words(value);
    const std::pair<const char*, size_t> options[] = {{"-bm", 2}, {"-mm", 3}, {"-s", 4}, {"-o", 4}};
    for (const auto& option : options) {
        for (size_t i = 0; i < items.size(); ++i) {
            if (items[i] == option.first) {
                items.erase(items.begin() + static_cast<std::ptrdiff_t>(i),
                            items.begin() + static_cast<std::ptrdiff_t>(std::min(items.size(), i + option.second)));
                break;
            }
        }
    }
    std::string name;
    for (const std::string& item : items)
        name += (name.empty() ? "" : " ") + item;
    return name;
}

void collect_textures(const std::string& mtl_path, const std::string& text, FileSet& set, ModelFiles& model) {
    static const char* const kTextureKeys[] = {"map_kd", "map_ks", "map_ke", "norm", "map_bump", "bump", "disp",
                                               "map_d"};
    for (const std::string& raw : lines(text)) {
        std::vector<std::string> items = words(raw);
        if (items.empty())
            continue;
        std::string key = qelt_mesh::ascii_lower(items[0]);
        bool texture = false;
        for (const char* k : kTextureKeys)
            texture = texture || key == k;
        if (!texture)
            continue;
        size_t key_end = raw.find(items[0]) + items[0].size();
        std::string name = texture_name(raw.substr(key_end));
        size_t index = 0;
        if (!name.empty() && !model.refs.count(name) &&
            embed_reference(mtl_path, qelt_mesh::forward_slashes(name), true, set, index))
            model.refs[name] = index;
    }
}

void collect_obj(const std::string& path, const std::string& text, FileSet& set, ModelFiles& model) {
    for (const std::string& line : lines(text)) {
        std::vector<std::string> items = words(line);
        if (items.size() < 2 || items[0] != "mtllib")
            continue;
        for (size_t i = 1; i < items.size(); ++i) {
            const std::string& library = items[i];
            model.material_libraries.push_back(library);
            size_t index = 0;
            if (model.refs.count(library) ||
                !embed_reference(path, qelt_mesh::forward_slashes(library), false, set, index))
                continue;
            model.refs[library] = index;
            std::string mtl = set.files[index].bytes;  // the set grows while its textures are read
            std::string mtl_path =
                std::filesystem::path(qelt_mesh::directory_of(path) + "/" + qelt_mesh::forward_slashes(library)).lexically_normal();
            collect_textures(mtl_path, mtl, set, model);
        }
    }
}

// A name for an embedded data URI that no reference of the model uses.
std::string data_name(const std::vector<qelt_mesh::GltfUri>& uris, size_t& next) {
    while (true) {
        std::string name = "qelt-data-" + std::to_string(next++);
        bool taken = false;
        for (const qelt_mesh::GltfUri& uri : uris)
            taken = taken || uri.uri == name;
        if (!taken)
            return name;
    }
}

// A .gltf file's base64 data URIs go into the page as files of their own,
// named in the JSON instead: the page would otherwise decode base64 twice
// (the page's, then the URI's) and hand the loader megabytes of URI text.
// json becomes the rewritten text.
void embed_data_uris(const std::string& real, const std::vector<qelt_mesh::GltfUri>& uris, std::string& json,
                     FileSet& set, ModelFiles& model) {
    std::string out;
    size_t copied = 0, next = 0;
    for (const qelt_mesh::GltfUri& uri : uris) {
        std::string bytes;
        if (!qelt_mesh::is_data_uri(uri.uri) ||
            qelt_mesh::decode_data_uri(uri.uri, set.policy.max_data_uri_bytes, bytes) != qelt_mesh::DataUriResult::kOk)
            continue;
        std::string name = data_name(uris, next);
        model.refs[name] = add_file(set, "data:" + std::to_string(next) + ":" + real, bytes);
        out.append(json, copied, uri.begin - copied);
        out += "\"" + name + "\"";
        copied = uri.end;
    }
    if (copied == 0)
        return;
    out.append(json, copied, std::string::npos);
    json.swap(out);
}

// Reads what a glTF model refers to. A .gltf model's JSON may be rewritten
// (embed_data_uris).
std::string collect_gltf(const std::string& path, const std::string& real, std::string& bytes, bool binary,
                         FileSet& set, ModelFiles& model) {
    size_t offset = 0, length = bytes.size();
    if (binary && !qelt_mesh::glb_json_chunk(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                                             offset, length))
        return "not a binary glTF file";
    std::vector<qelt_mesh::GltfUri> uris;
    if (!qelt_mesh::list_gltf_uris(bytes.data() + offset, length, uris))
        return "not a glTF file (its JSON is malformed)";
    for (const qelt_mesh::GltfUri& uri : uris) {
        if (qelt_mesh::is_data_uri(uri.uri) || model.refs.count(uri.uri))
            continue;
        std::string decoded;
        size_t index = 0;
        if (!qelt_mesh::percent_decode(uri.uri, decoded))
            add_note(set, path + ": " + uri.uri + " left out (malformed URI)");
        else if (embed_reference(path, decoded, std::string(uri.label) == "image", set, index))
            model.refs[uri.uri] = index;
    }
    if (!binary)
        embed_data_uris(real, uris, bytes, set, model);
    return "";
}

}  // namespace

std::string set_roots(const std::vector<std::string>& model_paths, const std::vector<std::string>& allowed,
                      FileSet& set) {
    // A folder of a model that cannot be resolved is named by the model.
    std::vector<std::string> roots = allowed, named = allowed;
    if (roots.empty()) {
        for (const std::string& path : model_paths) {
            roots.push_back(qelt_mesh::directory_of(path));
            named.push_back(path);
        }
    }
    for (const std::string& path : model_paths)
        set.model_folders.push_back(real_directory_of(path));
    for (size_t i = 0; i < roots.size(); ++i) {
        const std::string& root = roots[i];
        char* resolved = realpath(root.c_str(), nullptr);
        if (!resolved)
            return "cannot read " + named[i] + ": " + std::strerror(errno);
        std::string real = resolved;
        std::free(resolved);
        if (std::find(set.policy.allowed_roots.begin(), set.policy.allowed_roots.end(), real) ==
            set.policy.allowed_roots.end())
            set.policy.allowed_roots.push_back(real);
    }
    return "";
}

std::string collect_model(const std::string& path, FileSet& set, ModelFiles& model) {
    std::string extension = extension_of(path);
    if (extension != "obj" && extension != "gltf" && extension != "glb")
        return path + ": not a file type the report shows (.obj, .gltf or .glb)";
    model.kind = extension;
    std::string real = real_directory_of(path) + "/" + qelt_mesh::file_name_of(path);
    std::string bytes;
    std::string fault = qelt_mesh::read_regular_file(path, set.policy.max_file_bytes, bytes);
    if (!fault.empty())
        return "cannot read " + path + ": " + fault;
    if (extension == "obj") {
        collect_obj(path, bytes, set, model);
        fault = pack_obj(bytes, model.geometry);
        if (!fault.empty())
            return path + ": " + fault;
        std::string packed = geometry_bytes(model.geometry);
        PackedGeometry& g = model.geometry;
        g.positions = g.normals = g.uvs = g.colors = std::vector<float>();
        g.indices = std::vector<uint32_t>();
        model.main = add_file(set, real, packed);
        return "";
    }
    fault = collect_gltf(path, real, bytes, extension == "glb", set, model);
    if (!fault.empty())
        return path + ": " + fault;
    model.main = add_file(set, real, bytes);
    return "";
}

}  // namespace qelt_report

#include "report/model_files.h"

#include <cerrno>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "report/json_uris.h"

namespace qelt_report {

namespace {

// Files larger than this are not put into a page.
constexpr size_t kLargestFile = size_t(1) << 30;

std::string directory_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string extension_of(const std::string& path) {
    size_t dot = path.rfind('.'), slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    return lower(path.substr(dot + 1));
}

std::string resolved(const std::string& path) {
    char buffer[PATH_MAX];
    return realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

// Reads a regular file. Returns an empty string, or the fault.
std::string read_whole(const std::string& path, std::string& bytes) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::strerror(errno);
    struct stat info;
    std::string fault;
    if (fstat(fd, &info) != 0)
        fault = std::strerror(errno);
    else if (!S_ISREG(info.st_mode))
        fault = "not a regular file";
    else if (static_cast<uint64_t>(info.st_size) > kLargestFile)
        fault = "larger than 1 GiB";
    if (fault.empty()) {
        bytes.resize(static_cast<size_t>(info.st_size));
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t got = read(fd, &bytes[done], bytes.size() - done);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                fault = got < 0 ? std::strerror(errno) : "the file shrank while it was read";
                break;
            }
            done += static_cast<size_t>(got);
        }
    }
    close(fd);
    return fault;
}

bool inside_roots(const std::string& real, const std::vector<std::string>& roots) {
    for (const std::string& root : roots) {
        if (root == "/" || (real.compare(0, root.size(), root) == 0 && real.size() > root.size() &&
                            real[root.size()] == '/'))
            return true;
    }
    return false;
}

// "scheme:..." before any slash: a URL, not a path.
bool has_scheme(const std::string& ref) {
    size_t colon = ref.find(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    for (size_t i = 0; i < colon; ++i)
        if (!std::isalnum(static_cast<unsigned char>(ref[i])) && ref[i] != '+' && ref[i] != '-' && ref[i] != '.')
            return false;
    return true;
}

std::string percent_decoded(const std::string& uri) {
    std::string out;
    for (size_t i = 0; i < uri.size(); ++i) {
        if (uri[i] == '%' && i + 2 < uri.size() && std::isxdigit(static_cast<unsigned char>(uri[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(uri[i + 2]))) {
            out += static_cast<char>(std::strtol(uri.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += uri[i];
        }
    }
    return out;
}

size_t add_file(FileSet& set, const std::string& real, std::string& bytes) {
    for (size_t i = 0; i < set.files.size(); ++i)
        if (set.files[i].real_path == real)
            return i;
    set.files.push_back(EmbeddedFile{real, std::move(bytes)});
    return set.files.size() - 1;
}

void add_note(FileSet& set, const std::string& note) {
    for (const std::string& n : set.notes)
        if (n == note)
            return;
    set.notes.push_back(note);
}

// Finds a referenced file from the folder of the file that names it.
// Returns whether it was embedded; if not, a note says why.
bool embed_reference(const std::string& owner, const std::string& ref, FileSet& set, size_t& index) {
    const std::string& path = ref;
    if (path.empty())
        return false;
    if (path[0] == '/' || has_scheme(path) || path.find('\0') != std::string::npos) {
        add_note(set, owner + ": " + path + " left out (not a relative path)");
        return false;
    }
    std::string real = resolved(directory_of(owner) + "/" + path);
    if (real.empty()) {
        add_note(set, owner + ": " + path + " not found");
        return false;
    }
    if (!inside_roots(real, set.roots)) {
        add_note(set, owner + ": " + path + " left out (outside the folders of the models)");
        return false;
    }
    for (size_t i = 0; i < set.files.size(); ++i) {
        if (set.files[i].real_path == real) {
            index = i;
            return true;
        }
    }
    std::string bytes;
    std::string fault = read_whole(real, bytes);
    if (!fault.empty()) {
        add_note(set, owner + ": " + path + " could not be read: " + fault);
        return false;
    }
    index = add_file(set, real, bytes);
    return true;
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
        std::string key = lower(items[0]);
        bool texture = false;
        for (const char* k : kTextureKeys)
            texture = texture || key == k;
        if (!texture)
            continue;
        size_t key_end = raw.find(items[0]) + items[0].size();
        std::string name = texture_name(raw.substr(key_end));
        size_t index = 0;
        if (!name.empty() && !model.refs.count(name) && embed_reference(mtl_path, name, set, index))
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
            if (model.refs.count(library) || !embed_reference(path, library, set, index))
                continue;
            model.refs[library] = index;
            std::string mtl = set.files[index].bytes;  // the set grows while its textures are read
            std::string mtl_path = std::filesystem::path(directory_of(path) + "/" + library).lexically_normal();
            collect_textures(mtl_path, mtl, set, model);
        }
    }
}

uint32_t u32_at(const std::string& bytes, size_t at) {
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
           uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
}

// The JSON chunk of a binary glTF file. Returns false when there is none.
bool glb_json(const std::string& bytes, std::string& json) {
    if (bytes.size() < 20 || bytes.compare(0, 4, "glTF") != 0 || bytes.compare(16, 4, "JSON") != 0)
        return false;
    size_t length = u32_at(bytes, 12);
    if (length > bytes.size() - 20)
        return false;
    json = bytes.substr(20, length);
    return true;
}

int base64_value(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    return c == '+' ? 62 : c == '/' ? 63 : -1;
}

// The bytes of a "data:...;base64,..." URI. Returns false for any other
// URI and for base64 that is not well-formed.
bool data_uri_bytes(const std::string& uri, std::string& bytes) {
    size_t comma = uri.find(',');
    if (lower(uri.substr(0, 5)) != "data:" || comma == std::string::npos || comma < 12 ||
        lower(uri.substr(comma - 7, 7)) != ";base64")
        return false;
    size_t end = uri.size();
    while (end > comma + 1 && uri[end - 1] == '=' && uri.size() - end < 2)
        --end;
    size_t length = end - comma - 1;
    if ((uri.size() - comma - 1) % 4 != 0 || length % 4 == 1)
        return false;
    bytes.clear();
    bytes.reserve(length / 4 * 3 + 2);
    uint32_t bits = 0;
    size_t held = 0;
    for (size_t i = comma + 1; i < end; ++i) {
        int value = base64_value(uri[i]);
        if (value < 0)
            return false;
        bits = (bits << 6) | static_cast<uint32_t>(value);
        held += 6;
        if (held >= 8) {
            held -= 8;
            bytes += static_cast<char>((bits >> held) & 0xff);
        }
    }
    return true;
}

// A name for an embedded data URI that no reference of the model uses.
std::string data_name(const std::vector<JsonUri>& uris, size_t& next) {
    while (true) {
        std::string name = "qelt-data-" + std::to_string(next++);
        bool taken = false;
        for (const JsonUri& uri : uris)
            taken = taken || uri.uri == name;
        if (!taken)
            return name;
    }
}

// A .gltf file's base64 data URIs go into the page as files of their own,
// named in the JSON instead: the page would otherwise decode base64 twice
// (the page's, then the URI's) and hand the loader megabytes of URI text.
// json becomes the rewritten text.
void embed_data_uris(const std::string& real, const std::vector<JsonUri>& uris, std::string& json, FileSet& set,
                     ModelFiles& model) {
    std::string out;
    size_t copied = 0, next = 0;
    for (const JsonUri& uri : uris) {
        std::string bytes;
        if (!data_uri_bytes(uri.uri, bytes))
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
    std::string json;
    if (binary && !glb_json(bytes, json))
        return "not a binary glTF file";
    std::vector<JsonUri> uris;
    if (!gltf_uris(binary ? json : bytes, uris))
        return "not a glTF file (its JSON is malformed)";
    for (const JsonUri& uri : uris) {
        if (lower(uri.uri.substr(0, 5)) == "data:" || model.refs.count(uri.uri))
            continue;
        size_t index = 0;
        if (embed_reference(path, percent_decoded(uri.uri), set, index))
            model.refs[uri.uri] = index;
    }
    if (!binary)
        embed_data_uris(real, uris, bytes, set, model);
    return "";
}

}  // namespace

std::string set_roots(const std::vector<std::string>& model_paths, FileSet& set) {
    for (const std::string& path : model_paths) {
        std::string root = resolved(directory_of(path));
        if (root.empty())
            return "cannot read " + path + ": " + std::strerror(errno);
        bool known = false;
        for (const std::string& r : set.roots)
            known = known || r == root;
        if (!known)
            set.roots.push_back(root);
    }
    return "";
}

std::string collect_model(const std::string& path, FileSet& set, ModelFiles& model) {
    std::string extension = extension_of(path);
    if (extension != "obj" && extension != "gltf" && extension != "glb")
        return path + ": not a file type the report shows (.obj, .gltf or .glb)";
    model.kind = extension;
    std::string real = resolved(path);
    std::string bytes;
    std::string fault = real.empty() ? std::string(std::strerror(errno)) : read_whole(real, bytes);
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

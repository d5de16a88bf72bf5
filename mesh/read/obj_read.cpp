// Reading an OBJ file with tinyobjloader into a mesh model.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <map>
#include <sstream>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include <tiny_obj_loader.h>

#include "files/file_access.h"
#include "files/image_files.h"
#include "files/paths.h"
#include "formats/display_text.h"
#include "formats/obj_references.h"
#include "mesh/read/obj_read.h"
#include "protocol/lod_format.h"

namespace qelt_mesh {

namespace {

// The names on the "g" lines of OBJ text, so that a level writes them as
// groups again (the rest came from "o" lines and stay "o").
std::vector<std::string> obj_group_names(const std::string& text) {
    std::vector<std::string> names;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] != 'g' || start + 1 >= line.size() ||
            (line[start + 1] != ' ' && line[start + 1] != '\t'))
            continue;
        size_t first = line.find_first_not_of(" \t", start + 1);
        size_t last = line.find_last_not_of(" \t\r");
        std::string name = first == std::string::npos || last < first ? "" : line.substr(first, last - first + 1);
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
    }
    return names;
}

// What tinyobjloader leaves out or gets wrong, found in one pass over the
// text before it parses it: the material names in "usemtl" lines (it
// knows only those its .mtl files define), the "mtllib" file names, the
// triangles the faces make (held to the limit before anything is built for
// them), and the first value it would misread (it reads "nan" and "inf"
// as 0, and an index past the int range as -1, the last entry).
struct ObjNames {
    std::vector<std::string> materials;
    std::vector<std::string> libraries;
    size_t triangles = 0;
    bool long_faces = false;  // a face with more corners than kMaxLoaderCorners
    std::string fault;
};

// tinyobjloader counts a face's corners in a byte: a longer face would
// shift every face after it.
constexpr size_t kMaxLoaderCorners = 255;

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// The words of line[begin, end), as tinyobjloader splits them.
void words_of(const char* begin, const char* end, std::vector<std::string>& words) {
    words.clear();
    while (begin < end) {
        while (begin < end && is_blank(*begin))
            ++begin;
        const char* word = begin;
        while (begin < end && !is_blank(*begin))
            ++begin;
        if (begin > word)
            words.emplace_back(word, begin);
    }
}

bool starts_with_lower(const std::string& text, size_t at, const char* lower) {
    for (size_t i = 0; lower[i]; ++i, ++at)
        if (at >= text.size() || std::tolower(static_cast<unsigned char>(text[at])) != lower[i])
            return false;
    return true;
}

// "nan", "inf", "infinity" in any case, signed or not.
bool is_non_finite_word(const std::string& word) {
    size_t at = !word.empty() && (word[0] == '+' || word[0] == '-') ? 1 : 0;
    return starts_with_lower(word, at, "nan") || starts_with_lower(word, at, "inf");
}

// Whether a face corner ("1", "-2/3", "4//5") has an index past the int range.
bool index_out_of_range(const std::string& corner) {
    size_t digits = 0;
    unsigned long long value = 0;
    for (char c : corner) {
        if (c == '0' && digits == 0)
            continue;  // leading zeros
        if (c >= '0' && c <= '9') {
            value = digits < 19 ? value * 10 + static_cast<unsigned>(c - '0') : value;
            if (++digits > 10 || value > static_cast<unsigned long long>(INT32_MAX))
                return true;
        } else {
            digits = 0;
            value = 0;
        }
    }
    return false;
}

void scan_line(const std::string& keyword, const std::vector<std::string>& words, ObjNames& names,
               std::unordered_set<std::string>& seen_materials) {
    if (keyword == "usemtl") {
        std::string name = words.empty() ? "" : words[0];
        if (seen_materials.insert(name).second)
            names.materials.push_back(name);
    } else if (keyword == "mtllib") {
        for (const std::string& word : words) {
            std::string library = forward_slashes(word);
            if (std::find(names.libraries.begin(), names.libraries.end(), library) == names.libraries.end())
                names.libraries.push_back(library);
        }
    } else if (keyword == "f") {
        names.triangles += words.size() >= 3 ? words.size() - 2 : 0;
        names.long_faces = names.long_faces || words.size() > kMaxLoaderCorners;
        for (const std::string& word : words)
            if (names.fault.empty() && index_out_of_range(word))
                names.fault = "a face has an index that is out of range";
    } else if (keyword == "v" || keyword == "vt" || keyword == "vn") {
        for (size_t w = 0; w < words.size() && names.fault.empty(); ++w)
            if (is_non_finite_word(words[w]))
                names.fault = keyword == "v" && w < 3 ? "the mesh: positions must be finite"
                                                      : "the mesh: attributes must be finite";
    }
}

ObjNames scan_names(const std::string& text) {
    ObjNames names;
    std::unordered_set<std::string> seen_materials;
    std::vector<std::string> words;
    const char* at = text.data();
    const char* end = at + text.size();
    while (at < end) {
        const char* line_end = static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(end - at)));
        if (!line_end)
            line_end = end;
        const char* keyword = at;
        while (keyword < line_end && (*keyword == ' ' || *keyword == '\t'))
            ++keyword;
        const char* keyword_end = keyword;
        while (keyword_end < line_end && !is_blank(*keyword_end))
            ++keyword_end;
        size_t length = static_cast<size_t>(keyword_end - keyword);
        // Only the keywords that matter here are split into words.
        if (length >= 1 && length <= 6 && (*keyword == 'u' || *keyword == 'm' || *keyword == 'f' || *keyword == 'v')) {
            std::string name(keyword, keyword_end);
            words_of(keyword_end, line_end, words);
            scan_line(name, words, names, seen_materials);
        }
        at = line_end + 1;
    }
    return names;
}

// The triangles of a long face, as corner numbers, by halving: every other
// corner is cut off with its two neighbours, then again around the corners
// left, until three remain. A convex face comes out whole, as from a fan,
// but each corner gets a few triangles per halving, where a fan gives its
// first corner all of them, and each triangle stays near the stretch of
// outline it covers, where a fan's reach across the face: both made the
// simplifier and the level's deviation measure quadratic in the corners.
void halving_triangles(size_t corners, std::vector<size_t>& triangles) {
    std::vector<size_t> ring(corners), next;
    for (size_t c = 0; c < corners; ++c)
        ring[c] = c;
    while (ring.size() > 3) {
        next.clear();
        for (size_t i = 0; i < ring.size(); i += 2) {
            next.push_back(ring[i]);
            if (i + 2 < ring.size())
                triangles.insert(triangles.end(), {ring[i], ring[i + 1], ring[i + 2]});
            else if (i + 1 < ring.size())
                next.push_back(ring[i + 1]);  // the last corner, which closes the ring
        }
        ring.swap(next);
    }
    if (ring.size() == 3)
        triangles.insert(triangles.end(), ring.begin(), ring.end());
}

// Writes each face of more than kMaxLoaderCorners corners as the triangles
// halving_triangles makes of it. The new lines follow each other, so
// relative indices keep their meaning.
std::string split_long_faces(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 64);
    std::vector<std::string> words;
    std::vector<size_t> triangles;
    size_t at = 0;
    while (at < text.size()) {
        size_t line_end = text.find('\n', at);
        if (line_end == std::string::npos)
            line_end = text.size();
        const char* begin = text.data() + at;
        const char* end = text.data() + line_end;
        while (begin < end && (*begin == ' ' || *begin == '\t'))
            ++begin;
        bool face = end - begin > 1 && begin[0] == 'f' && is_blank(begin[1]);
        if (face)
            words_of(begin + 1, end, words);
        if (!face || words.size() <= kMaxLoaderCorners) {
            out.append(text, at, line_end - at);
            out += '\n';
        } else {
            triangles.clear();
            halving_triangles(words.size(), triangles);
            for (size_t t = 0; t < triangles.size(); t += 3)
                out += "f " + words[triangles[t]] + ' ' + words[triangles[t + 1]] + ' ' + words[triangles[t + 2]] +
                       '\n';
        }
        at = line_end + 1;
    }
    return out;
}

// Holds the textures the material libraries name to the image caps
// (files/image_files.h) before anything is built: the levels' copies of
// them are held whole. Any other refusal of a texture only leaves it
// uncopied, with a note (portable_files.h).
std::string check_texture_sizes(const FileAccessPolicy& policy, const std::vector<std::string>& libraries) {
    FileReads reads;
    reads.policy = &policy;
    ImageFiles images;
    images.policy = &policy;
    for (const std::string& library : libraries) {
        std::string text;
        if (!read_path(reads, "material library", library, text).empty())
            continue;
        std::string folder = directory_of(reads.real_path);
        for (const std::string& texture : mtl_textures(text)) {
            size_t index = 0;
            const char* reason = find_image_path(images, texture, index, folder);
            if (reason == kReasonTooLarge || reason == kReasonImagesTooLarge)
                return "texture '" + quote_name(texture) + "': " + reason;
        }
    }
    return "";
}

// Gives every "usemtl" name a material id without opening any .mtl file:
// the levels refer to the same libraries, so only the names matter.
class NameOnlyMaterials : public tinyobj::MaterialReader {
public:
    explicit NameOnlyMaterials(const std::vector<std::string>& names) : names_(names) {}
    bool operator()(const std::string&, std::vector<tinyobj::material_t>* materials,
                    std::map<std::string, int>* ids, std::string*, std::string*) override {
        for (const std::string& name : names_) {
            if (ids->count(name))
                continue;
            (*ids)[name] = static_cast<int>(materials->size());
            // Value-initialized: tinyobjloader's own defaults are not
            // reachable, and an enum left unset would be copied below.
            tinyobj::material_t material{};
            material.name = name;
            materials->push_back(material);
        }
        return true;
    }

private:
    const std::vector<std::string>& names_;
};

struct CornerKey {
    int position, texcoord, normal;
    uint32_t group;
    bool operator==(const CornerKey& o) const {
        return position == o.position && texcoord == o.texcoord && normal == o.normal && group == o.group;
    }
};

struct CornerHash {
    size_t operator()(const CornerKey& k) const {
        uint64_t h = static_cast<uint32_t>(k.position);
        h = h * 0x9E3779B97F4A7C15ull ^ static_cast<uint32_t>(k.texcoord);
        h = h * 0x9E3779B97F4A7C15ull ^ static_cast<uint32_t>(k.normal);
        h = h * 0x9E3779B97F4A7C15ull ^ k.group;
        return static_cast<size_t>(h ^ (h >> 29));
    }
};

std::string index_fault(const char* keyword, int index, size_t available) {
    return "a face refers to '" + std::string(keyword) + "' number " + std::to_string(index + 1) +
           ", but the file has " + std::to_string(available);
}

std::string check_corner(const tinyobj::index_t& corner, const tinyobj::attrib_t& attrib) {
    size_t positions = attrib.vertices.size() / 3, texcoords = attrib.texcoords.size() / 2,
           normals = attrib.normals.size() / 3;
    if (corner.vertex_index < 0 || static_cast<size_t>(corner.vertex_index) >= positions)
        return index_fault("v", corner.vertex_index, positions);
    if (corner.texcoord_index >= 0 && static_cast<size_t>(corner.texcoord_index) >= texcoords)
        return index_fault("vt", corner.texcoord_index, texcoords);
    if (corner.normal_index >= 0 && static_cast<size_t>(corner.normal_index) >= normals)
        return index_fault("vn", corner.normal_index, normals);
    if (corner.texcoord_index < -1 || corner.normal_index < -1)
        return "a face has an index that is out of range";
    return "";
}

// The part's values per vertex, from the file's entries: a normal and a
// texture coordinate set only when some vertex has one.
void fill_values(const tinyobj::attrib_t& attrib, const ObjLayout& layout, MeshPart& part) {
    bool any_normal = false, any_texcoord = false;
    for (const ObjVertex& vertex : layout.vertices) {
        any_normal = any_normal || vertex.normal >= 0;
        any_texcoord = any_texcoord || vertex.texcoord >= 0;
    }
    if (any_texcoord)
        part.texcoords.emplace_back();
    // A vertex's group and which entries it has: the values alone do not
    // tell a corner without "vt" from one at (0, 0).
    part.vertex_key_size = sizeof(uint32_t) + 2;
    for (const ObjVertex& vertex : layout.vertices) {
        const unsigned char* group = reinterpret_cast<const unsigned char*>(&vertex.group);
        part.vertex_keys.insert(part.vertex_keys.end(), group, group + sizeof(uint32_t));
        part.vertex_keys.push_back(vertex.texcoord >= 0);
        part.vertex_keys.push_back(vertex.normal >= 0);
        part.regions.push_back(vertex.group);
    }
    for (const ObjVertex& vertex : layout.vertices) {
        size_t p = static_cast<size_t>(vertex.position);
        part.positions.insert(part.positions.end(), &attrib.vertices[3 * p], &attrib.vertices[3 * p] + 3);
        if (layout.colored) {
            part.colors.insert(part.colors.end(), &attrib.colors[3 * p], &attrib.colors[3 * p] + 3);
            part.colors.push_back(1.0f);
        }
        for (int axis = 0; any_normal && axis < 3; ++axis)
            part.normals.push_back(vertex.normal >= 0 ? attrib.normals[3 * static_cast<size_t>(vertex.normal) + axis]
                                                      : 0.0f);
        for (int axis = 0; any_texcoord && axis < 2; ++axis)
            part.texcoords[0].push_back(
                vertex.texcoord >= 0 ? attrib.texcoords[2 * static_cast<size_t>(vertex.texcoord) + axis] : 0.0f);
    }
}

}  // namespace

std::string read_obj(const std::string& path, const FileAccessPolicy& policy, MeshModel& model, ObjLayout& layout) {
    std::string text;
    std::string fault = read_input(path, kDefaultMaxInputBytes, text);
    if (!fault.empty())
        return fault;
    layout.group_names = obj_group_names(text);
    ObjNames names = scan_names(text);
    if (!names.fault.empty())
        return names.fault;
    const size_t max_triangles = qelt::kMaxIndexCount / 3;
    if (names.triangles > max_triangles)
        return "the mesh has " + std::to_string(names.triangles) + " triangles, more than the limit of " +
               std::to_string(max_triangles);
    // The levels keep referring to the material libraries, so each must be
    // one the policy allows; one that does not exist is left to whoever
    // opens the level, as before.
    for (const std::string& library : names.libraries) {
        const char* reason = check_path_reason(policy, library);
        if (reason && reason != kReasonNotFound)
            return check_path(policy, "material library", library);
    }
    fault = check_texture_sizes(policy, names.libraries);
    if (!fault.empty())
        return fault;

    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
    std::string warnings, errors;
    NameOnlyMaterials reader(names.materials);
    if (names.long_faces)
        text = split_long_faces(text);
    std::istringstream stream(text);
    text = std::string();
    // Polygons are split here, after their indices have been checked.
    if (!tinyobj::LoadObj(&attrib, &shapes, &materials, &warnings, &errors, &stream, &reader,
                          /*triangulate=*/false, /*default_vcols_fallback=*/false)) {
        std::string first = errors.substr(0, errors.find('\n'));
        return first.empty() ? "not a readable OBJ file" : first;
    }

    layout.positions = attrib.vertices.size() / 3;
    layout.texcoords = attrib.texcoords.size() / 2;
    layout.normals = attrib.normals.size() / 3;
    layout.colored = !attrib.colors.empty() && attrib.colors.size() == attrib.vertices.size();
    for (const tinyobj::material_t& material : materials)
        layout.material_names.push_back(material.name);
    layout.material_libraries = names.libraries;

    model.mesh_labels = {"the mesh"};
    model.parts.resize(1);
    MeshPart& part = model.parts[0];
    std::map<std::tuple<size_t, int, unsigned int>, uint32_t> group_ids;
    std::unordered_map<CornerKey, uint32_t, CornerHash> vertex_ids;
    for (size_t s = 0; s < shapes.size(); ++s) {
        const tinyobj::mesh_t& mesh = shapes[s].mesh;
        size_t first_corner = 0;
        for (size_t face = 0; face < mesh.num_face_vertices.size(); ++face) {
            size_t corners = mesh.num_face_vertices[face];
            size_t start = first_corner;
            first_corner += corners;
            if (corners < 3 || first_corner > mesh.indices.size())
                continue;
            int material = face < mesh.material_ids.size() ? mesh.material_ids[face] : -1;
            unsigned int smoothing = face < mesh.smoothing_group_ids.size() ? mesh.smoothing_group_ids[face] : 0;
            auto group = group_ids.emplace(std::make_tuple(s, material, smoothing),
                                           static_cast<uint32_t>(layout.groups.size()));
            if (group.second)
                layout.groups.push_back(ObjGroup{shapes[s].name, material, smoothing});
            uint32_t face_vertices[3] = {0, 0, 0};
            for (size_t c = 0; c < corners; ++c) {
                const tinyobj::index_t& corner = mesh.indices[start + c];
                fault = check_corner(corner, attrib);
                if (!fault.empty())
                    return fault;
                CornerKey key{corner.vertex_index, corner.texcoord_index, corner.normal_index, group.first->second};
                auto found = vertex_ids.emplace(key, static_cast<uint32_t>(layout.vertices.size()));
                if (found.second)
                    layout.vertices.push_back(ObjVertex{key.position, key.texcoord, key.normal, key.group});
                // A polygon becomes a fan of triangles around its first corner.
                if (c == 0) {
                    face_vertices[0] = found.first->second;
                } else {
                    face_vertices[1] = face_vertices[2];
                    face_vertices[2] = found.first->second;
                    if (c >= 2)
                        part.indices.insert(part.indices.end(), face_vertices, face_vertices + 3);
                }
            }
        }
    }
    fill_values(attrib, layout, part);
    return "";
}

}  // namespace qelt_mesh

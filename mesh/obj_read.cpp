// Reading an OBJ file with tinyobjloader into a mesh model.
#include <algorithm>
#include <map>
#include <sstream>
#include <tuple>
#include <unordered_map>

#include <tiny_obj_loader.h>

#include "mesh/input_files.h"
#include "mesh/obj_file.h"

namespace qelt_mesh {

namespace {

// What tinyobjloader leaves out: the material names in "usemtl" lines (it
// knows only those its .mtl files define) and the "mtllib" file names.
struct ObjNames {
    std::vector<std::string> materials;
    std::vector<std::string> libraries;
};

// Splits off the words of a line's remainder, as tinyobjloader does.
std::vector<std::string> words_of(const std::string& text) {
    std::vector<std::string> words;
    size_t at = 0;
    while (true) {
        at = text.find_first_not_of(" \t\r", at);
        if (at == std::string::npos)
            return words;
        // For the last word end is npos; substr then stops at the end of the text, and the next
        // search from npos finds nothing, which ends the loop.
        size_t end = text.find_first_of(" \t\r", at);
        words.push_back(text.substr(at, end - at));
        at = end;
    }
}

// Both lists keep the order of first appearance and hold each name once.
ObjNames scan_names(const std::string& text) {
    ObjNames names;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos)
            continue;
        // No blank is required after the keyword. A line without a name records the empty name,
        // and of several words only the first counts.
        if (line.compare(start, 6, "usemtl") == 0) {
            std::vector<std::string> words = words_of(line.substr(start + 6));
            std::string name = words.empty() ? "" : words[0];
            if (std::find(names.materials.begin(), names.materials.end(), name) == names.materials.end())
                names.materials.push_back(name);
        } else if (line.compare(start, 7, "mtllib ") == 0 || line.compare(start, 7, "mtllib\t") == 0) {
            // One line may name several libraries. The blank is part of the match, so a longer
            // word that merely starts with "mtllib" is passed over.
            for (const std::string& word : words_of(line.substr(start + 7)))
                if (std::find(names.libraries.begin(), names.libraries.end(), word) == names.libraries.end())
                    names.libraries.push_back(word);
        }
    }
    return names;
}

// Gives every "usemtl" name a material id without opening any .mtl file:
// the levels refer to the same libraries, so only the names matter.
class NameOnlyMaterials : public tinyobj::MaterialReader {
public:
    explicit NameOnlyMaterials(const std::vector<std::string>& names) : names_(names) {}
    bool operator()(const std::string&, std::vector<tinyobj::material_t>* materials,
                    std::map<std::string, int>* ids, std::string*, std::string*) override {
        // An id is the material's index in materials, which read_obj relies on when it copies the
        // names out in that order. The check for known names keeps ids stable when tinyobjloader
        // calls this again for another "mtllib" line.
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
        // Reporting success keeps tinyobjloader from treating the unopened library as missing.
        return true;
    }

private:
    // A reference, so the list must outlive the reader; in read_obj both are locals and the list
    // is declared first.
    const std::vector<std::string>& names_;
};

// Corners become one vertex only when all four fields match. A cube with a normal per face thus
// has 8 positions but 24 vertices.
struct CornerKey {
    int position, texcoord, normal;
    uint32_t group;
    bool operator==(const CornerKey& o) const {
        return position == o.position && texcoord == o.texcoord && normal == o.normal && group == o.group;
    }
};

// Going through uint32_t turns the -1 of an absent entry into 4294967295 instead of sign-extending
// it over the upper half. Multiplying between fields makes their order count, and the last shift
// folds high bits into the low ones.
struct CornerHash {
    size_t operator()(const CornerKey& k) const {
        uint64_t h = static_cast<uint32_t>(k.position);
        h = h * 0x9E3779B97F4A7C15ull ^ static_cast<uint32_t>(k.texcoord);
        h = h * 0x9E3779B97F4A7C15ull ^ static_cast<uint32_t>(k.normal);
        h = h * 0x9E3779B97F4A7C15ull ^ k.group;
        return static_cast<size_t>(h ^ (h >> 29));
    }
};

// Indices arrive counted from 0 while the file counts from 1: index 8 in a file of 8 positions is
// reported as number 9.
std::string index_fault(const char* keyword, int index, size_t available) {
    return "a face refers to '" + std::string(keyword) + "' number " + std::to_string(index + 1) +
           ", but the file has " + std::to_string(available);
}

// A position is required, but -1 for a texture coordinate or normal means the corner has none and
// passes. fill_values indexes the arrays without further checks, so each corner must get through
// here first.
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
    // Whether an array exists at all is decided over all vertices first, because an array that
    // exists needs a value for every vertex.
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
    // Six bytes per vertex: four for the group, then one each for having "vt" and "vn". The
    // shading size stays 0, so no part of the key counts as shading only.
    for (const ObjVertex& vertex : layout.vertices) {
        const unsigned char* group = reinterpret_cast<const unsigned char*>(&vertex.group);
        part.vertex_keys.insert(part.vertex_keys.end(), group, group + sizeof(uint32_t));
        part.vertex_keys.push_back(vertex.texcoord >= 0);
        part.vertex_keys.push_back(vertex.normal >= 0);
    }
    for (const ObjVertex& vertex : layout.vertices) {
        size_t p = static_cast<size_t>(vertex.position);
        // The end is taken as pointer plus 3, since indexing 3 * p + 3 would step outside the
        // array for the last position.
        part.positions.insert(part.positions.end(), &attrib.vertices[3 * p], &attrib.vertices[3 * p] + 3);
        // The file's colors have three components and the part's four, so alpha is filled in as 1.
        if (layout.colored) {
            part.colors.insert(part.colors.end(), &attrib.colors[3 * p], &attrib.colors[3 * p] + 3);
            part.colors.push_back(1.0f);
        }
        // A vertex without a normal still gets three zeros, which keeps the array in step with
        // positions.
        for (int axis = 0; any_normal && axis < 3; ++axis)
            part.normals.push_back(vertex.normal >= 0 ? attrib.normals[3 * static_cast<size_t>(vertex.normal) + axis]
                                                      : 0.0f);
        for (int axis = 0; any_texcoord && axis < 2; ++axis)
            part.texcoords[0].push_back(
                vertex.texcoord >= 0 ? attrib.texcoords[2 * static_cast<size_t>(vertex.texcoord) + axis] : 0.0f);
    }
}

}  // namespace

// Scans the text for names, lets tinyobjloader parse it, then walks the faces to build groups,
// vertices and triangles, and fills the values last. Results are appended to layout and the part
// without clearing them, so both arguments should be fresh; after a fault they may be partly
// filled.
std::string read_obj(const std::string& path, MeshModel& model, ObjLayout& layout) {
    std::string text;
    std::string fault = read_input_file(path, text);
    if (!fault.empty())
        return fault;
    // Has to come before text is emptied below, and before the reader that hands these names to
    // tinyobjloader.
    ObjNames names = scan_names(text);

    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
    std::string warnings, errors;
    NameOnlyMaterials reader(names.materials);
    std::istringstream stream(text);
    // The stream holds its own copy, so this frees the other one for the duration of the parse.
    text = std::string();
    // Polygons are split here, after their indices have been checked.
    if (!tinyobj::LoadObj(&attrib, &shapes, &materials, &warnings, &errors, &stream, &reader,
                          /*triangulate=*/false, /*default_vcols_fallback=*/false)) {
        // Only the first line of the errors is passed on; without a line break, npos takes the
        // whole text.
        std::string first = errors.substr(0, errors.find('\n'));
        return first.empty() ? "not a readable OBJ file" : first;
    }

    layout.positions = attrib.vertices.size() / 3;
    layout.texcoords = attrib.texcoords.size() / 2;
    layout.normals = attrib.normals.size() / 3;
    // Equal sizes mean three color components for each position, which lets fill_values index both
    // arrays with the same number.
    layout.colored = !attrib.colors.empty() && attrib.colors.size() == attrib.vertices.size();
    for (const tinyobj::material_t& material : materials)
        layout.material_names.push_back(material.name);
    layout.material_libraries = names.libraries;

    model.mesh_labels = {"the mesh"};
    model.parts.resize(1);
    MeshPart& part = model.parts[0];
    // Keyed by the shape's index rather than its name, so two shapes of the same name keep
    // separate groups.
    std::map<std::tuple<size_t, int, unsigned int>, uint32_t> group_ids;
    std::unordered_map<CornerKey, uint32_t, CornerHash> vertex_ids;
    for (size_t s = 0; s < shapes.size(); ++s) {
        const tinyobj::mesh_t& mesh = shapes[s].mesh;
        size_t first_corner = 0;
        for (size_t face = 0; face < mesh.num_face_vertices.size(); ++face) {
            size_t corners = mesh.num_face_vertices[face];
            // first_corner moves on before a face can be skipped; otherwise every later face of
            // the shape would read the wrong corners.
            size_t start = first_corner;
            first_corner += corners;
            // A face with fewer than three corners adds neither a group nor vertices.
            if (corners < 3 || first_corner > mesh.indices.size())
                continue;
            int material = face < mesh.material_ids.size() ? mesh.material_ids[face] : -1;
            unsigned int smoothing = face < mesh.smoothing_group_ids.size() ? mesh.smoothing_group_ids[face] : 0;
            // The id offered is the next index in layout.groups and is taken only when the key is
            // new, so ids and indices stay equal.
            auto group = group_ids.emplace(std::make_tuple(s, material, smoothing),
                                           static_cast<uint32_t>(layout.groups.size()));
            if (group.second)
                layout.groups.push_back(ObjGroup{shapes[s].name, material, smoothing});
            // Slot 0 holds the fan's center, slots 1 and 2 the two latest corners.
            uint32_t face_vertices[3] = {0, 0, 0};
            for (size_t c = 0; c < corners; ++c) {
                const tinyobj::index_t& corner = mesh.indices[start + c];
                fault = check_corner(corner, attrib);
                if (!fault.empty())
                    return fault;
                CornerKey key{corner.vertex_index, corner.texcoord_index, corner.normal_index, group.first->second};
                // The same scheme as for groups: a known corner returns its earlier vertex, a new
                // one the index at which it is appended.
                auto found = vertex_ids.emplace(key, static_cast<uint32_t>(layout.vertices.size()));
                if (found.second)
                    layout.vertices.push_back(ObjVertex{key.position, key.texcoord, key.normal, key.group});
                // A polygon becomes a fan of triangles around its first corner.
                if (c == 0) {
                    face_vertices[0] = found.first->second;
                } else {
                    // For a quad a b c d, corner c completes a b c and corner d completes a c d.
                    // At the second corner slot 1 still holds the initial 0, so nothing is added
                    // before the third.
                    face_vertices[1] = face_vertices[2];
                    face_vertices[2] = found.first->second;
                    if (c >= 2)
                        part.indices.insert(part.indices.end(), face_vertices, face_vertices + 3);
                }
            }
        }
    }
    // Waits for all faces, since the arrays a part gets depend on the complete vertex list.
    fill_values(attrib, layout, part);
    return "";
}

}  // namespace qelt_mesh

// Writing one level as OBJ text: only the "v", "vt" and "vn" entries the
// level uses, renumbered in their original order, with the values the level
// moved them to.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <algorithm>
#include <vector>

#include "mesh/write/obj_write.h"

namespace qelt_mesh {

namespace {

// The shortest decimal that reads back as exactly this float, also through
// a reader that rounds less carefully than strtof (tinyobjloader's): it must
// stay clear of the rounding boundaries half a unit in the last place away.
void append_float(std::string& out, float value) {
    char text[32];
    float spacing = std::nextafter(std::fabs(value), INFINITY) - std::fabs(value);
    for (int digits = 6; digits <= 9; ++digits) {
        std::snprintf(text, sizeof(text), "%.*g", digits, static_cast<double>(value));
        double back = std::strtod(text, nullptr);
        if (static_cast<float>(back) == value &&
            std::fabs(back - static_cast<double>(value)) <= 0.49 * static_cast<double>(spacing))
            break;
    }
    out += text;
}

void append_line(std::string& out, const char* keyword, const std::vector<float>& values, size_t first,
                 size_t count) {
    out += keyword;
    for (size_t i = 0; i < count; ++i) {
        out += ' ';
        append_float(out, values[first + i]);
    }
    out += '\n';
}

// The entries of one kind ("v", "vt" or "vn") a level writes: one per
// file entry and value that its vertices use, in the file's order. A level
// that moved its vertices may give two vertices of one file entry different
// values (a texture coordinate shared by two corners the simplifier placed
// apart); each value is then an entry of its own.
struct Renumbering {
    struct Entry {
        int index;                  // the file's entry
        std::vector<float> values;  // as written
        uint32_t vertex;            // a vertex it is written for
        bool operator<(const Entry& o) const { return index != o.index ? index < o.index : values < o.values; }
        bool operator==(const Entry& o) const { return index == o.index && values == o.values; }
    };
    std::vector<Entry> entries;
    std::vector<size_t> number;  // per vertex: its 1-based entry, 0 when it has none
    explicit Renumbering(size_t vertices) : number(vertices, 0) {}
    void mark(int index, uint32_t vertex, const float* values, size_t count) {
        if (index >= 0 && number[vertex] == 0) {
            number[vertex] = 1;
            entries.push_back({index, std::vector<float>(values, values + count), vertex});
        }
    }
    // Merges equal entries into one, in the file's order, and numbers each
    // vertex by its own.
    void assign() {
        std::vector<Entry> marked = entries;
        std::sort(entries.begin(), entries.end());
        entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
        for (const Entry& e : marked)
            number[e.vertex] =
                static_cast<size_t>(std::lower_bound(entries.begin(), entries.end(), e) - entries.begin()) + 1;
    }
};

void append_corner(std::string& out, uint32_t vertex, const ObjVertex& corner, const Renumbering& positions,
                   const Renumbering& texcoords, const Renumbering& normals) {
    out += std::to_string(positions.number[vertex]);
    if (corner.texcoord < 0 && corner.normal < 0)
        return;
    out += '/';
    if (corner.texcoord >= 0)
        out += std::to_string(texcoords.number[vertex]);
    if (corner.normal >= 0) {
        out += '/';
        out += std::to_string(normals.number[vertex]);
    }
}

// A vertex's values of one kind: moved where the level moved them.
const float* values_of(const std::vector<float>& source, const std::vector<float>* moved, size_t width,
                       uint32_t vertex) {
    const std::vector<float>& from = moved && !moved->empty() ? *moved : source;
    return &from[width * size_t(vertex)];
}

}  // namespace

std::string write_obj(const MeshModel& model, const ObjLayout& layout, const PartIndices& level,
                      const ObjNaming& naming, const MovedPart* moved) {
    const MeshPart& part = model.parts[0];
    const std::vector<uint32_t>& indices = level[0];
    size_t vertices = part.vertex_count();
    const std::vector<float>* moved_positions = moved ? &moved->positions : nullptr;
    const std::vector<float>* moved_normals = moved ? &moved->normals : nullptr;
    const std::vector<float>* moved_texcoords = moved && !moved->texcoords.empty() ? &moved->texcoords[0] : nullptr;
    Renumbering positions(vertices), texcoords(vertices), normals(vertices);
    for (uint32_t index : indices) {
        const ObjVertex& corner = layout.vertices[index];
        float position[7];
        std::copy_n(values_of(part.positions, moved_positions, 3, index), 3, position);
        if (layout.colored)
            std::copy_n(&part.colors[4 * size_t(index)], 3, position + 3);
        positions.mark(corner.position, index, position, layout.colored ? 6 : 3);
        if (corner.texcoord >= 0)
            texcoords.mark(corner.texcoord, index, values_of(part.texcoords[0], moved_texcoords, 2, index), 2);
        if (corner.normal >= 0)
            normals.mark(corner.normal, index, values_of(part.normals, moved_normals, 3, index), 3);
    }
    positions.assign();
    texcoords.assign();
    normals.assign();

    std::string out = "# " + std::to_string(indices.size() / 3) + " triangles, written by qelt-lod-mesh\n";
    if (!naming.comment.empty())
        out += "# " + naming.comment + '\n';
    if (!naming.libraries.empty()) {
        out += "mtllib";
        for (const std::string& library : naming.libraries)
            out += ' ' + library;
        out += '\n';
    }
    for (const Renumbering::Entry& e : positions.entries)
        append_line(out, "v", e.values, 0, e.values.size());
    for (const Renumbering::Entry& e : texcoords.entries)
        append_line(out, "vt", e.values, 0, 2);
    for (const Renumbering::Entry& e : normals.entries)
        append_line(out, "vn", e.values, 0, 3);

    // Triangles go under their first corner's group; the groups keep the
    // file's order.
    std::vector<std::vector<size_t>> by_group(layout.groups.size());
    for (size_t t = 0; t + 2 < indices.size(); t += 3)
        by_group[layout.vertices[indices[t]].group].push_back(t);
    const ObjGroup* current = nullptr;
    for (size_t g = 0; g < by_group.size(); ++g) {
        if (by_group[g].empty())
            continue;
        const ObjGroup& group = layout.groups[g];
        if (!current ? !group.object.empty() : group.object != current->object) {
            bool from_g = std::find(naming.groups.begin(), naming.groups.end(), group.object) != naming.groups.end();
            out += (from_g ? "g " : "o ") + group.object + '\n';
        }
        if (group.material >= 0 && (!current || group.material != current->material))
            out += "usemtl " + layout.material_names[static_cast<size_t>(group.material)] + '\n';
        if (!current ? group.smoothing != 0 : group.smoothing != current->smoothing)
            out += group.smoothing ? "s " + std::to_string(group.smoothing) + '\n' : std::string("s off\n");
        current = &group;
        for (size_t t : by_group[g]) {
            out += 'f';
            for (size_t c = 0; c < 3; ++c) {
                out += ' ';
                append_corner(out, indices[t + c], layout.vertices[indices[t + c]], positions, texcoords, normals);
            }
            out += '\n';
        }
    }
    return out;
}

}  // namespace qelt_mesh

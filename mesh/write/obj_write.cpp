// Writing one level as OBJ text: only the "v", "vt" and "vn" entries the
// level uses, renumbered in their original order.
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

// For each of the file's entries of one kind, its 1-based number in the
// level (0 when the level does not use it), and a vertex made from it, whose
// values are the entry's.
struct Renumbering {
    std::vector<size_t> number;
    std::vector<uint32_t> vertex;
    explicit Renumbering(size_t entries) : number(entries, 0), vertex(entries, 0) {}
    void mark(int index, uint32_t from) {
        if (index >= 0) {
            number[static_cast<size_t>(index)] = 1;
            vertex[static_cast<size_t>(index)] = from;
        }
    }
    void assign() {
        size_t next = 0;
        for (size_t& n : number)
            n = n ? ++next : 0;
    }
};

void append_corner(std::string& out, const ObjVertex& corner, const Renumbering& positions,
                   const Renumbering& texcoords, const Renumbering& normals) {
    out += std::to_string(positions.number[static_cast<size_t>(corner.position)]);
    if (corner.texcoord < 0 && corner.normal < 0)
        return;
    out += '/';
    if (corner.texcoord >= 0)
        out += std::to_string(texcoords.number[static_cast<size_t>(corner.texcoord)]);
    if (corner.normal >= 0) {
        out += '/';
        out += std::to_string(normals.number[static_cast<size_t>(corner.normal)]);
    }
}

}  // namespace

std::string write_obj(const MeshModel& model, const ObjLayout& layout, const PartIndices& level,
                      const ObjNaming& naming) {
    const MeshPart& part = model.parts[0];
    const std::vector<uint32_t>& indices = level[0];
    Renumbering positions(layout.positions), texcoords(layout.texcoords), normals(layout.normals);
    for (uint32_t index : indices) {
        const ObjVertex& corner = layout.vertices[index];
        positions.mark(corner.position, index);
        texcoords.mark(corner.texcoord, index);
        normals.mark(corner.normal, index);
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
    for (size_t v = 0; v < positions.number.size(); ++v) {
        if (!positions.number[v])
            continue;
        out += 'v';
        append_line(out, "", part.positions, 3 * positions.vertex[v], 3);
        if (layout.colored) {
            out.pop_back();
            append_line(out, "", part.colors, 4 * positions.vertex[v], 3);
        }
    }
    for (size_t t = 0; t < texcoords.number.size(); ++t)
        if (texcoords.number[t])
            append_line(out, "vt", part.texcoords[0], 2 * texcoords.vertex[t], 2);
    for (size_t n = 0; n < normals.number.size(); ++n)
        if (normals.number[n])
            append_line(out, "vn", part.normals, 3 * normals.vertex[n], 3);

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
                append_corner(out, layout.vertices[indices[t + c]], positions, texcoords, normals);
            }
            out += '\n';
        }
    }
    return out;
}

}  // namespace qelt_mesh

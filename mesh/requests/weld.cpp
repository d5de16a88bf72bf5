#include "mesh/requests/weld.h"

#include "formats/hash.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

namespace qelt_mesh {

namespace {

void append_floats(std::string& row, const std::vector<float>& values, size_t per_vertex, size_t v) {
    if (values.size() >= (v + 1) * per_vertex)
        row.append(reinterpret_cast<const char*>(&values[v * per_vertex]), per_vertex * sizeof(float));
}

// Everything a level keeps of vertex v, as bytes; without what only
// shades it when shading is false.
void vertex_row(const MeshPart& part, size_t v, bool shading, std::string& row) {
    row.clear();
    append_floats(row, part.positions, 3, v);
    if (shading)
        append_floats(row, part.normals, 3, v);
    for (const std::vector<float>& set : part.texcoords)
        append_floats(row, set, 2, v);
    append_floats(row, part.colors, 4, v);
    const SkinInfluences& skin = part.skin;
    if (skin.slots > 0) {
        row.append(reinterpret_cast<const char*>(&skin.joints[v * skin.slots]), skin.slots * sizeof(uint32_t));
        append_floats(row, skin.weights, skin.slots, v);
    }
    if (part.vertex_key_size > 0) {
        size_t size = shading ? part.vertex_key_size : part.vertex_key_size - part.vertex_key_shading_size;
        row.append(reinterpret_cast<const char*>(&part.vertex_keys[v * part.vertex_key_size]), size);
    }
}

}  // namespace

std::vector<uint32_t> weld_vertices(const MeshPart& part, bool shading) {
    size_t count = part.vertex_count();
    std::vector<uint32_t> remap(count);
    // Sorted by hash, then number: equal vertices end up in one run, each
    // run's first vertex the lowest of its kind. Rows are made again when
    // compared rather than kept, which holds memory to 16 bytes a vertex.
    std::vector<std::pair<uint64_t, uint32_t>> order(count);
    std::string row, other;
    for (size_t v = 0; v < count; ++v) {
        vertex_row(part, v, shading, row);
        order[v] = {fnv1a(row), static_cast<uint32_t>(v)};
    }
    std::sort(order.begin(), order.end());
    for (size_t start = 0; start < count;) {
        size_t end = start;
        while (end < count && order[end].first == order[start].first)
            ++end;
        // Almost always one kind per hash; a collision is sorted out by
        // comparing with each kind found so far.
        std::vector<uint32_t> kinds;
        for (size_t i = start; i < end; ++i) {
            uint32_t v = order[i].second;
            vertex_row(part, v, shading, row);
            remap[v] = v;
            for (uint32_t kind : kinds) {
                vertex_row(part, kind, shading, other);
                if (row == other) {
                    remap[v] = kind;
                    break;
                }
            }
            if (remap[v] == v)
                kinds.push_back(v);
        }
        start = end;
    }
    return remap;
}

}  // namespace qelt_mesh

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

std::vector<float> facing_sums(const std::vector<float>& positions, const std::vector<uint32_t>& indices) {
    std::vector<float> sums(positions.size(), 0.0f);
    const std::vector<float>& p = positions;
    for (size_t t = 0; t + 2 < indices.size(); t += 3) {
        const float* a = &p[3 * size_t(indices[t])];
        const float* b = &p[3 * size_t(indices[t + 1])];
        const float* c = &p[3 * size_t(indices[t + 2])];
        float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        float e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
        for (size_t corner = 0; corner < 3; ++corner)
            for (size_t axis = 0; axis < 3; ++axis)
                sums[3 * size_t(indices[t + corner]) + axis] += n[axis];
    }
    return sums;
}

// Whether the surfaces around vertices a and b face away from each other
// by more than 120 degrees: the two sides of a double-sided card (hair,
// leaves), whose layers share positions but wind opposite ways. Welded,
// their triangles would share corners, and a level without normals would
// get normals of zero length wherever an importer averages face normals
// per vertex.
bool faces_apart(const std::vector<float>& sums, uint32_t a, uint32_t b) {
    const float* x = &sums[3 * size_t(a)];
    const float* y = &sums[3 * size_t(b)];
    double dot = double(x[0]) * y[0] + double(x[1]) * y[1] + double(x[2]) * y[2];
    double xx = double(x[0]) * x[0] + double(x[1]) * x[1] + double(x[2]) * x[2];
    double yy = double(y[0]) * y[0] + double(y[1]) * y[1] + double(y[2]) * y[2];
    return dot < 0.0 && dot * dot > 0.25 * xx * yy;
}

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
    std::vector<float> sums = facing_sums(part.positions, part.indices);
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
                if (faces_apart(sums, v, kind))
                    continue;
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

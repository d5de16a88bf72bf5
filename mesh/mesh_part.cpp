/*
 * Derives a part's counts and extent from its request arrays, and checks the array sizes against
 * the protocol's limits. part_limit_fault counts from the arrays again, so it does not depend on
 * finish_part having run.
 */
#include "mesh/mesh_part.h"

#include <algorithm>

namespace qelt_mesh {

void finish_part(MeshPart& part) {
    qelt::LodRequest& r = part.request;
    // Capped before narrowing: a plain cast would wrap 4294967299 vertices to 3.
    r.vertex_count = static_cast<uint32_t>(std::min<size_t>(r.positions.size() / 3, UINT32_MAX));
    r.index_count = static_cast<uint32_t>(std::min<size_t>(r.indices.size(), UINT32_MAX));
    r.attribute_count = static_cast<uint32_t>(r.attribute_weights.size());
    float low[3] = {0, 0, 0}, high[3] = {0, 0, 0};
    for (size_t v = 0; v < r.positions.size() / 3; ++v) {
        for (size_t axis = 0; axis < 3; ++axis) {
            float value = r.positions[3 * v + axis];
            // The first vertex sets both bounds; starting from 0 would stretch the box to the
            // origin, so that x from 5 to 7 would measure 7 instead of 2. Without vertices the
            // extent is 0.
            low[axis] = v == 0 ? value : std::min(low[axis], value);
            high[axis] = v == 0 ? value : std::max(high[axis], value);
        }
    }
    part.extent = std::max({high[0] - low[0], high[1] - low[1], high[2] - low[2]});
}

// Faults are tested in order and the first is returned, so a part with neither triangles nor
// vertices is reported as having no triangles.
std::string part_limit_fault(const MeshPart& part) {
    size_t vertices = part.request.positions.size() / 3;
    size_t triangles = part.request.indices.size() / 3;
    const size_t max_triangles = qelt::kMaxIndexCount / 3;
    if (triangles == 0)
        return part.label + " has no triangles";
    if (triangles > max_triangles)
        return part.label + " has " + std::to_string(triangles) + " triangles, more than the limit of " +
               std::to_string(max_triangles);
    if (vertices > qelt::kMaxVertexCount)
        return part.label + " has " + std::to_string(vertices) + " vertices, more than the limit of " +
               std::to_string(qelt::kMaxVertexCount);
    if (vertices < qelt::kMinVertexCount)
        return part.label + " has fewer than " + std::to_string(qelt::kMinVertexCount) + " vertices";
    return "";
}

}  // namespace qelt_mesh

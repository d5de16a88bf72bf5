/*
 * Carries results numbered by request vertex back to the parts' own vertices. request.sources
 * names the part and vertex behind each request vertex; when alternate_start is filled, request
 * vertex v stands for the entries of alternate_vertices from alternate_start[v] up to
 * alternate_start[v + 1]. Triangles pick one such entry per corner by the way the face points,
 * while moved values are written to every entry, so whichever corner was picked has moved too. A
 * part's arrays are copied from the model when its first vertex moves, and later moves write into
 * that copy.
 */
#include "mesh/levels/level_triangles.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace qelt_mesh {

size_t pick_shading_vertex(const float* normals, size_t count, const float face_normal[3]) {
    size_t best = 0;
    float best_dot = -INFINITY;
    for (size_t i = 0; i < count; ++i) {
        const float* n = &normals[3 * i];
        float dot = n[0] * face_normal[0] + n[1] * face_normal[1] + n[2] * face_normal[2];
        // Strictly greater, so equal candidates keep the earlier one: a triangle without area has
        // a zero face normal, every dot is 0 and candidate 0 is taken.
        if (dot > best_dot) {
            best_dot = dot;
            best = i;
        }
    }
    return best;
}

void add_level_triangles(const MeshRequest& request, const std::vector<uint32_t>& indices, PartIndices& level) {
    const std::vector<float>& positions = request.request.positions;
    // Indices left over after the last whole triangle are ignored: 7 indices give 2 triangles.
    for (size_t t = 0; t + 2 < indices.size(); t += 3) {
        const SourceVertex& a = request.sources[indices[t]];
        const SourceVertex& b = request.sources[indices[t + 1]];
        const SourceVertex& c = request.sources[indices[t + 2]];
        if (b.part != a.part || c.part != a.part)
            continue;
        uint32_t corner[3] = {a.vertex, b.vertex, c.vertex};
        if (!request.alternate_start.empty()) {
            const float* p0 = &positions[3 * indices[t]];
            const float* p1 = &positions[3 * indices[t + 1]];
            const float* p2 = &positions[3 * indices[t + 2]];
            float e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
            float e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
            // Left unnormalised: its length scales every candidate's dot alike, so the pick is the
            // same.
            float face[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                             e1[0] * e2[1] - e1[1] * e2[0]};
            for (size_t k = 0; k < 3; ++k) {
                uint32_t v = indices[t + k];
                // With alternate_start {0, 1, 3}, vertex 1 has first 1 and count 2. A count of 1
                // keeps the corner taken from sources.
                uint32_t first = request.alternate_start[v], count = request.alternate_start[v + 1] - first;
                if (count > 1)
                    corner[k] = request.alternate_vertices[first + pick_shading_vertex(
                                                                       &request.alternate_normals[3 * first], count, face)];
            }
        }
        // level is indexed, not grown, so it must already have an entry for the part.
        level[a.part].insert(level[a.part].end(), {corner[0], corner[1], corner[2]});
    }
}

namespace {

// The part's arrays a level starts its moved values from.
MovedPart& moved_part(const MeshModel& model, const MeshRequest& request, size_t p, PartMoves& moves) {
    if (moves.size() < model.parts.size())
        moves.resize(model.parts.size());
    MovedPart& moved = moves[p];
    const MeshPart& part = model.parts[p];
    // Empty positions mark a part that has not moved yet. Copying again later would undo the moves
    // already written.
    if (moved.positions.empty()) {
        moved.positions = part.positions;
        if (request.normal_attribute)
            moved.normals = part.normals;
        // Sets past request.texcoord_sets stay empty, which move_values takes as not carried and
        // skips.
        moved.texcoords.resize(part.texcoords.size());
        for (size_t set = 0; set < part.texcoords.size() && set < request.texcoord_sets; ++set)
            moved.texcoords[set] = part.texcoords[set];
    }
    return moved;
}

// The range of one texture coordinate set of a part, per axis.
struct TexcoordRange {
    float low[2] = {0, 0}, high[2] = {0, 0};
};

TexcoordRange texcoord_range(const std::vector<float>& uv) {
    TexcoordRange range;
    for (size_t i = 0; i + 1 < uv.size(); i += 2)
        for (size_t axis = 0; axis < 2; ++axis) {
            // The first pair starts the range; starting from the default 0 would stretch a set
            // lying in 0.4 to 0.9 down to 0.
            range.low[axis] = i == 0 ? uv[i + axis] : std::min(range.low[axis], uv[i + axis]);
            range.high[axis] = i == 0 ? uv[i + axis] : std::max(range.high[axis], uv[i + axis]);
        }
    return range;
}

}  // namespace

void move_values(const MeshModel& model, const MeshRequest& request, const qelt::MovedVertices& moved,
                 PartMoves& moves) {
    // A row of values is the position, the normal if weighed, then u and v per set. With a normal
    // and one set (5 attributes) the stride is 8 and u is at 6.
    size_t stride = 3 + request.request.attribute_count;
    size_t texcoords_at = request.normal_attribute ? 3 : 0;
    // A moved texture coordinate stays within the range its set has in the
    // source: the simplifier's optimum may overshoot at a border, and past
    // 0 or 1 a repeating texture would show its other side there.
    std::map<std::pair<size_t, size_t>, TexcoordRange> ranges;  // by part and set
    for (size_t i = 0; i < moved.vertices.size(); ++i) {
        uint32_t v = moved.vertices[i];
        const float* values = &moved.values[i * stride];
        const SourceVertex& source = request.sources[v];
        MovedPart& part = moved_part(model, request, source.part, moves);
        bool alternates = !request.alternate_start.empty();
        // Without alternates the loop below runs once, for the source vertex itself.
        uint32_t first = alternates ? request.alternate_start[v] : 0;
        uint32_t last = alternates ? request.alternate_start[v + 1] : 1;
        for (uint32_t a = first; a < last; ++a) {
            uint32_t u = alternates ? request.alternate_vertices[a] : source.vertex;
            std::copy(values, values + 3, &part.positions[3 * size_t(u)]);
            for (size_t set = 0; set < part.texcoords.size(); ++set) {
                if (part.texcoords[set].empty())
                    continue;
                auto known = ranges.find({source.part, set});
                // Measured on the model's set, as the part's copy may already hold moved values,
                // and kept so that the set is scanned once per call.
                if (known == ranges.end())
                    known = ranges.emplace(std::make_pair(source.part, set),
                                           texcoord_range(model.parts[source.part].texcoords[set])).first;
                for (size_t axis = 0; axis < 2; ++axis)
                    part.texcoords[set][2 * size_t(u) + axis] =
                        std::max(known->second.low[axis],
                                 std::min(known->second.high[axis], values[3 + texcoords_at + 2 * set + axis]));
            }
            if (!part.normals.empty()) {
                const float* n = values + 3;
                float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                // A zero normal has no direction to scale, so the vertex keeps the one copied from
                // the source.
                if (length > 0.0f)
                    for (size_t k = 0; k < 3; ++k)
                        part.normals[3 * size_t(u) + k] = n[k] / length;
            }
        }
    }
}

}  // namespace qelt_mesh

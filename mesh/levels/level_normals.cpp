#include "mesh/levels/level_normals.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qelt_mesh {

namespace {

float length(const float v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

float dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The unit normal of triangle t of triangles, and its angle at each corner;
// false when it has no area.
bool face_of(const std::vector<float>& positions, const std::vector<uint32_t>& triangles, size_t t, float normal[3],
             float angles[3]) {
    const float* p[3];
    for (size_t k = 0; k < 3; ++k)
        p[k] = &positions[3 * size_t(triangles[t + k])];
    float edges[3][3];  // edges[k]: from corner k to the next
    for (size_t k = 0; k < 3; ++k)
        for (size_t axis = 0; axis < 3; ++axis)
            edges[k][axis] = p[(k + 1) % 3][axis] - p[k][axis];
    const float* e1 = edges[0];  // corner 0 to 1
    const float* e2 = edges[2];  // corner 2 to 0
    float cross[3] = {e2[1] * e1[2] - e2[2] * e1[1], e2[2] * e1[0] - e2[0] * e1[2], e2[0] * e1[1] - e2[1] * e1[0]};
    float area = length(cross);
    float lengths[3] = {length(edges[0]), length(edges[1]), length(edges[2])};
    if (area <= 0.0f || lengths[0] <= 0.0f || lengths[1] <= 0.0f || lengths[2] <= 0.0f)
        return false;
    for (size_t axis = 0; axis < 3; ++axis)
        normal[axis] = cross[axis] / area;
    for (size_t k = 0; k < 3; ++k) {
        // Between the edge leaving corner k and the one arriving at it, reversed.
        const float* out = edges[k];
        const float* in = edges[(k + 2) % 3];
        float cosine = -dot(out, in) / (lengths[k] * lengths[(k + 2) % 3]);
        angles[k] = std::acos(std::max(-1.0f, std::min(1.0f, cosine)));
    }
    return true;
}

// Numbers the level's vertices of one part by what shares a normal: equal
// position (as moved) and equal normal, bit for bit, so that the corners
// of a texture seam stay alike and those of a hard edge apart. Returns, per
// vertex, its group (0 for vertices the level does not use) and sets
// count.
std::vector<uint32_t> shading_groups(const std::vector<uint32_t>& used, const std::vector<float>& positions,
                                     const std::vector<float>& normals, size_t vertices, size_t& count) {
    auto key = [&](uint32_t v, float out[6]) {
        std::memcpy(out, &positions[3 * size_t(v)], 3 * sizeof(float));
        std::memcpy(out + 3, &normals[3 * size_t(v)], 3 * sizeof(float));
    };
    std::vector<uint32_t> order = used;
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        float ka[6], kb[6];
        key(a, ka);
        key(b, kb);
        int c = std::memcmp(ka, kb, sizeof(ka));
        return c != 0 ? c < 0 : a < b;
    });
    std::vector<uint32_t> group(vertices, 0);
    count = 0;
    float previous[6], current[6];
    for (size_t i = 0; i < order.size(); ++i) {
        key(order[i], current);
        if (i == 0 || std::memcmp(previous, current, sizeof(current)) != 0)
            ++count;
        group[order[i]] = static_cast<uint32_t>(count - 1);
        std::memcpy(previous, current, sizeof(current));
    }
    return group;
}

void refit_part(const MeshPart& part, const std::vector<uint32_t>& triangles, MovedPart& moved, float min_cosine) {
    const std::vector<float>& positions = moved.positions;
    const std::vector<float>& normals = moved.normals.empty() ? part.normals : moved.normals;
    std::vector<uint32_t> used = triangles;
    std::sort(used.begin(), used.end());
    used.erase(std::unique(used.begin(), used.end()), used.end());
    size_t groups = 0;
    std::vector<uint32_t> group = shading_groups(used, positions, normals, part.vertex_count(), groups);

    // Which way the part's normals face its triangles' winding: a file may
    // wind them all the other way, and is then shaded as it is wound.
    float facing = 0.0f;
    for (size_t t = 0; t + 2 < part.indices.size(); t += 3) {
        float face[3], angles[3];
        if (face_of(part.positions, part.indices, t, face, angles))
            for (size_t k = 0; k < 3; ++k)
                facing += angles[k] * dot(face, &part.normals[3 * size_t(part.indices[t + k])]);
    }
    float sign = facing < 0.0f ? -1.0f : 1.0f;

    // Per group, the angle-weighted sum of its faces' normals.
    std::vector<float> sums(3 * groups, 0.0f);
    for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
        float face[3], angles[3];
        if (!face_of(positions, triangles, t, face, angles))
            continue;
        for (size_t k = 0; k < 3; ++k)
            for (size_t axis = 0; axis < 3; ++axis)
                sums[3 * size_t(group[triangles[t + k]]) + axis] += sign * angles[k] * face[axis];
    }
    // Per group, the least cosine between one of its faces and its normal,
    // as it is and as that sum.
    std::vector<float> worst_now(groups, 1.0f), worst_sum(groups, 1.0f);
    for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
        float face[3], angles[3];
        if (!face_of(positions, triangles, t, face, angles))
            continue;
        for (size_t k = 0; k < 3; ++k) {
            uint32_t v = triangles[t + k];
            size_t g = group[v];
            const float* n = &normals[3 * size_t(v)];
            const float* sum = &sums[3 * g];
            float ln = length(n), ls = length(sum);
            if (ln > 0.0f)
                worst_now[g] = std::min(worst_now[g], sign * dot(face, n) / ln);
            if (ls > 0.0f)
                worst_sum[g] = std::min(worst_sum[g], sign * dot(face, sum) / ls);
        }
    }
    // Per group, the same for its vertices in the source: a normal that
    // suited the source's faces no better is left as the source has it (a
    // file wound against its normals, a fold the source shades so too).
    std::vector<float> worst_source(groups, 1.0f);
    {
        std::vector<float> worst(part.vertex_count(), 1.0f);
        for (size_t t = 0; t + 2 < part.indices.size(); t += 3) {
            float face[3], angles[3];
            if (!face_of(part.positions, part.indices, t, face, angles))
                continue;
            for (size_t k = 0; k < 3; ++k) {
                uint32_t v = part.indices[t + k];
                const float* n = &part.normals[3 * size_t(v)];
                float ln = length(n);
                if (ln > 0.0f)
                    worst[v] = std::min(worst[v], sign * dot(face, n) / ln);
            }
        }
        for (uint32_t v : used)
            worst_source[group[v]] = std::min(worst_source[group[v]], worst[v]);
    }
    std::vector<float> refit;
    for (uint32_t v : used) {
        size_t g = group[v];
        const float* sum = &sums[3 * g];
        float ls = length(sum);
        // A vertex without a normal (an OBJ corner without "vn") has zeros.
        if (ls <= 0.0f || length(&normals[3 * size_t(v)]) <= 0.0f)
            continue;
        if (worst_now[g] >= std::min(min_cosine, worst_source[g]) || worst_sum[g] <= worst_now[g])
            continue;
        if (refit.empty())
            refit = normals;
        for (size_t axis = 0; axis < 3; ++axis)
            refit[3 * size_t(v) + axis] = sum[axis] / ls;
    }
    if (!refit.empty())
        moved.normals = std::move(refit);
}

}  // namespace

void refit_level_normals(const MeshModel& model, const PartIndices& level, PartMoves& moves, float refit_degrees) {
    float min_cosine = std::cos(refit_degrees * 3.14159265f / 180.0f);
    for (size_t p = 0; p < moves.size() && p < level.size(); ++p) {
        const MeshPart& part = model.parts[p];
        if (moves[p].positions.empty() || part.normals.empty())
            continue;
        refit_part(part, level[p], moves[p], min_cosine);
    }
}

}  // namespace qelt_mesh

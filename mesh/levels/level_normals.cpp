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

// A triangle's unit normal and its angle at each corner; valid is false
// when it has no area.
struct Face {
    float normal[3];
    float angles[3];
    bool valid;
};

std::vector<Face> faces_of(const std::vector<float>& positions, const std::vector<uint32_t>& triangles) {
    std::vector<Face> faces(triangles.size() / 3);
    for (size_t f = 0; f < faces.size(); ++f)
        faces[f].valid = face_of(positions, triangles, 3 * f, faces[f].normal, faces[f].angles);
    return faces;
}

// The least cosine between a face around each vertex and the vertex's
// normal, as the faces are wound (sign); 1 for a vertex no face uses or
// that has no normal.
std::vector<float> worst_cosines(const std::vector<Face>& faces, const std::vector<uint32_t>& triangles,
                                 const std::vector<float>& normals, size_t vertices, float sign) {
    std::vector<float> worst(vertices, 1.0f);
    for (size_t f = 0; f < faces.size(); ++f) {
        if (!faces[f].valid)
            continue;
        for (size_t k = 0; k < 3; ++k) {
            uint32_t v = triangles[3 * f + k];
            const float* n = &normals[3 * size_t(v)];
            float ln = length(n);
            if (ln > 0.0f)
                worst[v] = std::min(worst[v], sign * dot(faces[f].normal, n) / ln);
        }
    }
    return worst;
}

SourceShading shading_of(const MeshPart& part) {
    SourceShading out;
    std::vector<Face> faces = faces_of(part.positions, part.indices);
    // Which way the part's normals face its triangles' winding.
    float facing = 0.0f;
    for (size_t f = 0; f < faces.size(); ++f)
        if (faces[f].valid)
            for (size_t k = 0; k < 3; ++k)
                facing += faces[f].angles[k] * dot(faces[f].normal, &part.normals[3 * size_t(part.indices[3 * f + k])]);
    out.sign = facing < 0.0f ? -1.0f : 1.0f;
    out.worst = worst_cosines(faces, part.indices, part.normals, part.vertex_count(), out.sign);
    return out;
}

void refit_part(const MeshPart& part, const SourceShading& shading, const std::vector<uint32_t>& triangles,
                MovedPart& moved, float min_cosine, float margin_radians) {
    const std::vector<float>& positions = moved.positions;
    const std::vector<float>& normals = moved.normals.empty() ? part.normals : moved.normals;
    std::vector<uint32_t> used = used_vertices(triangles);
    size_t groups = 0;
    std::vector<uint32_t> group = shading_groups(used, positions, normals, part.vertex_count(), groups);
    std::vector<Face> level_faces = faces_of(positions, triangles);
    float sign = shading.sign;

    // Per group, the angle-weighted sum of its faces' normals.
    std::vector<float> sums(3 * groups, 0.0f);
    for (size_t f = 0; f < level_faces.size(); ++f) {
        if (!level_faces[f].valid)
            continue;
        for (size_t k = 0; k < 3; ++k)
            for (size_t axis = 0; axis < 3; ++axis)
                sums[3 * size_t(group[triangles[3 * f + k]]) + axis] +=
                    sign * level_faces[f].angles[k] * level_faces[f].normal[axis];
    }
    // Per group, the least cosine between one of its faces and its normal:
    // as it is, as that sum, and in the source.
    std::vector<float> worst_now(groups, 1.0f), worst_sum(groups, 1.0f), worst_source(groups, 1.0f);
    for (size_t f = 0; f < level_faces.size(); ++f) {
        if (!level_faces[f].valid)
            continue;
        for (size_t k = 0; k < 3; ++k) {
            size_t g = group[triangles[3 * f + k]];
            const float* sum = &sums[3 * g];
            float ls = length(sum);
            if (ls > 0.0f)
                worst_sum[g] = std::min(worst_sum[g], sign * dot(level_faces[f].normal, sum) / ls);
        }
    }
    std::vector<float> now = worst_cosines(level_faces, triangles, normals, part.vertex_count(), sign);
    for (uint32_t v : used) {
        worst_now[group[v]] = std::min(worst_now[group[v]], now[v]);
        worst_source[group[v]] = std::min(worst_source[group[v]], shading.worst[v]);
    }

    std::vector<float> refit;
    for (uint32_t v : used) {
        size_t g = group[v];
        const float* sum = &sums[3 * g];
        float ls = length(sum);
        // A vertex without a normal (an OBJ corner without "vn") has zeros.
        if (ls <= 0.0f || length(&normals[3 * size_t(v)]) <= 0.0f || worst_sum[g] <= worst_now[g])
            continue;
        // Where the source's own faces already turned past the limit, its
        // normals are the file's choice (a low-poly model's rough ones, a
        // fold shaded so): the level keeps them until it turns its faces
        // margin further than the source did.
        float limit = min_cosine;
        if (worst_source[g] < min_cosine)
            limit = std::cos(std::min(3.14159265f, std::acos(worst_source[g]) + margin_radians));
        if (worst_now[g] >= limit)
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

void refit_level_normals(const MeshModel& model, const PartIndices& level, PartMoves& moves,
                         std::vector<SourceShading>& shading, float refit_degrees, float margin_degrees) {
    float min_cosine = std::cos(refit_degrees * 3.14159265f / 180.0f);
    float margin_radians = margin_degrees * 3.14159265f / 180.0f;
    for (size_t p = 0; p < moves.size() && p < level.size(); ++p) {
        const MeshPart& part = model.parts[p];
        if (moves[p].positions.empty() || part.normals.empty())
            continue;
        if (shading[p].worst.empty())
            shading[p] = shading_of(part);
        refit_part(part, shading[p], level[p], moves[p], min_cosine, margin_radians);
    }
}

}  // namespace qelt_mesh

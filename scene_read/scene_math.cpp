/*
 * Builds node transforms and applies them to points, directions and normals in double precision. A
 * node's fields become a local matrix, global_matrices chains these from the root down, and an
 * inverse from invert_affine is what transform_normal takes. Vectors are floats changed in place.
 */
#include "scene_read/scene_math.h"

#include <cmath>

namespace qelt_scene {

Matrix identity_matrix() {
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

// The product applies b first and then a, so a parent's matrix goes on the left and its child's on
// the right.
Matrix multiply(const Matrix& a, const Matrix& b) {
    Matrix m{};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k)
                m[c * 4 + r] += a[k * 4 + r] * b[c * 4 + k];
    return m;
}

Matrix trs_matrix(const SceneNode& node) {
    double x = node.rotation[0], y = node.rotation[1], z = node.rotation[2], w = node.rotation[3];
    double length = std::sqrt(x * x + y * y + z * z + w * w);
    // A quaternion of any length is brought to unit length; an all-zero one becomes the identity.
    if (length > 0)
        x /= length, y /= length, z /= length, w /= length;
    else
        w = 1;
    const float* s = node.scale;
    const float* t = node.translation;
    // Each line is one column: scale acts first, then rotation, then translation.
    return {(1 - 2 * (y * y + z * z)) * s[0], 2 * (x * y + z * w) * s[0], 2 * (x * z - y * w) * s[0], 0,
            2 * (x * y - z * w) * s[1], (1 - 2 * (x * x + z * z)) * s[1], 2 * (y * z + x * w) * s[1], 0,
            2 * (x * z + y * w) * s[2], 2 * (y * z - x * w) * s[2], (1 - 2 * (x * x + y * y)) * s[2], 0,
            t[0], t[1], t[2], 1};
}

std::vector<Matrix> global_matrices(const SceneModel& scene) {
    std::vector<Matrix> globals(scene.nodes.size());
    std::vector<bool> done(scene.nodes.size(), false);
    for (size_t n = 0; n < scene.nodes.size(); ++n) {
        // Up to the nearest node already placed, then back down.
        std::vector<size_t> chain;
        // Ends only if no node is its own ancestor: on a loop nothing is ever done and chain grows
        // without end.
        for (int up = static_cast<int>(n); up >= 0 && !done[static_cast<size_t>(up)];
             up = scene.nodes[static_cast<size_t>(up)].parent)
            chain.push_back(static_cast<size_t>(up));
        // Parents come last in chain, so it is read backwards: {2, 1, 0} places 0, then 1, then 2.
        for (size_t i = chain.size(); i-- > 0;) {
            size_t node = chain[i];
            int parent = scene.nodes[node].parent;
            Matrix local = trs_matrix(scene.nodes[node]);
            globals[node] = parent >= 0 ? multiply(globals[static_cast<size_t>(parent)], local) : local;
            done[node] = true;
        }
    }
    return globals;
}

bool invert_affine(const Matrix& m, Matrix& inverse) {
    // The linear part's inverse by cofactors, then the translation.
    double a = m[0], b = m[4], c = m[8], d = m[1], e = m[5], f = m[9], g = m[2], h = m[6], i = m[10];
    double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    // On failure inverse is left untouched, which scene_to_gltf relies on.
    if (!std::isfinite(det) || std::fabs(det) < 1e-30)
        return false;
    double r[9] = {(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det,
                   (f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det,
                   (d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det};
    inverse = identity_matrix();
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            inverse[col * 4 + row] = r[row * 3 + col];
    // The translation is undone after the linear part: scale 2 with offset 6 inverts to scale 0.5
    // with offset -3.
    for (int row = 0; row < 3; ++row)
        inverse[12 + row] = -(r[row * 3] * m[12] + r[row * 3 + 1] * m[13] + r[row * 3 + 2] * m[14]);
    return true;
}

void transform_point(const Matrix& m, float* p) {
    double x = p[0], y = p[1], z = p[2];
    for (int r = 0; r < 3; ++r)
        p[r] = static_cast<float>(m[r] * x + m[4 + r] * y + m[8 + r] * z + m[12 + r]);
}

void transform_direction(const Matrix& m, float* d) {
    double x = d[0], y = d[1], z = d[2];
    for (int r = 0; r < 3; ++r)
        d[r] = static_cast<float>(m[r] * x + m[4 + r] * y + m[8 + r] * z);
}

void transform_normal(const Matrix& inverse, float* n, bool unit) {
    // The inverse's transpose: rows of the inverse as columns.
    double x = n[0], y = n[1], z = n[2];
    // Kept apart from n so that the length is known before anything is written; with unit false
    // the length stays, as morph differences need.
    double out[3];
    for (int r = 0; r < 3; ++r)
        out[r] = inverse[r * 4] * x + inverse[r * 4 + 1] * y + inverse[r * 4 + 2] * z;
    double length = unit ? std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]) : 1.0;
    // A zero normal stays zero instead of dividing by zero.
    if (!(length > 0))
        length = 1.0;
    for (int r = 0; r < 3; ++r)
        n[r] = static_cast<float>(out[r] / length);
}

}  // namespace qelt_scene

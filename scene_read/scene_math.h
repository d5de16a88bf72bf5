// 4x4 matrices for the scene converter, column-major as glTF stores them.
#pragma once

#include <array>

#include "scene_read/scene.h"

namespace qelt_scene {

using Matrix = std::array<double, 16>;

Matrix identity_matrix();
Matrix multiply(const Matrix& a, const Matrix& b);
Matrix trs_matrix(const SceneNode& node);
// Each node's transform in the scene's space (parents checked to end).
std::vector<Matrix> global_matrices(const SceneModel& scene);
// The inverse of an affine matrix; false when it has no inverse.
bool invert_affine(const Matrix& m, Matrix& inverse);
// m applied to a point, a direction, and a normal (the inverse transpose
// of m's linear part, given as inverse).
void transform_point(const Matrix& m, float* p);
void transform_direction(const Matrix& m, float* d);
void transform_normal(const Matrix& inverse, float* n, bool unit);

}  // namespace qelt_scene

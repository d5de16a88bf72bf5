// Connected pieces of a triangle list: eyes, teeth, buttons apart from the
// body they sit on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qelt_mesh {

// Per triangle of indices (into positions, 3 floats a vertex), the number
// of its connected piece: triangles are connected when they share a corner
// position, so a texture seam does not split a piece. Pieces are numbered
// 0, 1, ... in order of their first triangle; count is set to how many.
std::vector<uint32_t> triangle_components(const std::vector<float>& positions, const std::vector<uint32_t>& indices,
                                          size_t& count);

}  // namespace qelt_mesh

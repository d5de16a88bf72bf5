// Small requests for tests, built in code.
#pragma once

#include <cstdint>
#include <vector>

#include "protocol/lod_format.h"

namespace qelt_test {

// A wavy grid of (cells_x + 1) * (cells_y + 1) vertices and 2 * cells_x *
// cells_y triangles, with attribute_count attributes per vertex (smooth
// functions of the position) and weights all 1. Target: every index.
qelt::LodRequest grid_request(uint32_t cells_x, uint32_t cells_y, uint32_t attribute_count);

// The smallest valid request: one triangle, one attribute.
qelt::LodRequest triangle_request();

std::vector<unsigned char> encode(const qelt::LodRequest& request);

// The bytes a response to count indices would carry, for comparisons.
std::vector<unsigned char> response_bytes(float error, const std::vector<uint32_t>& indices);

}  // namespace qelt_test

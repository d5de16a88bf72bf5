// Requests the benchmark runs: generated tori and an OBJ character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "protocol/lod_format.h"

namespace qelt_bench {

// A bumpy torus of 2 * rings * sides triangles. With uv_seams, the first
// column and row are repeated as separate vertices (same position, other
// uv), as an exported character's seams are; without, the surface is closed
// and has rings * sides vertices. Attributes: normal (3), uv (2), then
// smooth periodic values up to attribute_count. The target is
// target_fraction of the indices, rounded down to whole triangles.
qelt::LodRequest torus_request(size_t rings, size_t sides, size_t attribute_count, bool uv_seams,
                               double target_fraction, float target_error);

// Reads a Wavefront OBJ file with v/vt/vn corners into a request: corners
// that differ in position, uv or normal become separate vertices, polygons
// are fanned into triangles, attributes are normal xyz then uv with weights
// 0.5, 0.5, 0.5, 1, 1. Returns false (with a reason in error) when the file
// cannot be read or holds no triangles.
bool obj_request(const std::string& path, double target_fraction, float target_error, qelt::LodRequest& request,
                 std::string& error);

// The smallest valid request: one triangle, one attribute.
qelt::LodRequest smallest_request();

}  // namespace qelt_bench

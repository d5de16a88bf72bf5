// Generated requests the benchmark runs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "protocol/lod_format.h"

namespace qelt_bench {

// fraction of index_count, rounded down to whole triangles, at least one.
uint32_t target_count(size_t index_count, double fraction);

// A bumpy torus of 2 * rings * sides triangles. With uv_seams, the first
// column and row are repeated as separate vertices (same position, other
// uv), as an exported character's seams are; without, the surface is closed
// and has rings * sides vertices. Attributes: normal (3), uv (2), then
// smooth periodic values up to attribute_count. The target is
// target_fraction of the indices, rounded down to whole triangles.
qelt::LodRequest torus_request(size_t rings, size_t sides, size_t attribute_count, bool uv_seams,
                               double target_fraction, float target_error);

}  // namespace qelt_bench

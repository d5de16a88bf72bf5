// Encoder of the LOD response onto standard output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "protocol/lod_format.h"

namespace qelt {

// Writes the response for an accepted result (result_index_count indices
// from indices) and confirms that it left the process (error indicator
// clear, flush succeeded). On failure reports "result could not be written"
// and returns false; part of the response may already have reached
// standard output.
bool write_response(const uint32_t* indices, size_t result_index_count, float result_error);

// The response of qelt-character-lod-update (update_format.h): the
// result's indices, then the vertices they use (ascending) and, per such
// vertex, its 3 positions and attribute_count attributes as the simplifier
// moved them (vertex-major arrays of the request's layout). Failures as for
// write_response.
bool write_update_response(const uint32_t* indices, size_t result_index_count, float result_error,
                           const std::vector<uint32_t>& vertices, const float* positions, const float* attributes,
                           size_t attribute_count);

// The same for an outcome that holds its result.
inline bool write_response(const LodOutcome& outcome) {
    return write_response(outcome.destination.data(), outcome.result_index_count, outcome.result_error);
}

}  // namespace qelt

// Encoder of the LOD response onto standard output.
#pragma once

#include <cstddef>
#include <cstdint>

#include "protocol/lod_format.h"

namespace qelt {

// Writes the response for an accepted result (result_index_count indices
// from indices) and confirms that it left the process (error indicator
// clear, flush succeeded). On failure reports "result could not be written"
// and returns false; part of the response may already have reached
// standard output.
bool write_response(const uint32_t* indices, size_t result_index_count, float result_error);

// The same for an outcome that holds its result.
inline bool write_response(const LodOutcome& outcome) {
    return write_response(outcome.destination.data(), outcome.result_index_count, outcome.result_error);
}

}  // namespace qelt

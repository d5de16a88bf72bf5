// What qelt-character-lod-update reads and writes.
//
// It reads the filter's request (lod_format.h), version 1, with the same
// checks; or version 2, the same request with more choices: options may
// also hold 0x20 (collapses may cross attribute seams) and 0x80000000
// (simplify in steps, below), and the payload is followed by one flag byte
// per vertex, then zero bytes up to a multiple of 4:
//   0  free
//   1  locked: never collapsed nor moved
//   2  protected: kept on its attribute seams even when 0x20 lets others
//      cross theirs (where parts or materials meet)
//
// In steps, each call removes a fifth of the triangles left, starting from
// the vertices the call before moved, down to the target: collapses are
// then weighed at moved positions rather than at the source's, which
// brings the level closer to the source (scripts/quality.sh). The error
// answered is the sum of the steps' errors, and each step may spend only
// what the ones before left of the target error. (A tenth a call measured
// within 2 % of it on the quality corpus, at twice the calls.)
//
// It answers with the filter's result plus the values of the vertices it
// uses, moved by the simplifier to stand for the vertices collapsed into
// them:
//
//   offset  size     field
//   0       8        magic "QELTLODU"
//   8       4        version 1
//   12      4        N, result index count (as the filter's)
//   16      4        result error (f32, as the filter's)
//   20      4        K, the number of distinct vertices the indices use
//   24      4·N      indices into the request's vertices
//   ..      4·K      those vertices, ascending
//   ..      4·K·(3+A) per listed vertex: x, y, z, then its A attributes (f32)
#pragma once

#include <cstddef>
#include <cstdint>

#include "protocol/lod_format.h"

namespace qelt {

constexpr uint32_t kUpdateFormatVersion = 2;
constexpr uint32_t kOptionPermissive = 0x20;
// Not the simplifier's: taken off before the options reach it.
constexpr uint32_t kOptionInSteps = 0x80000000u;
constexpr uint32_t kUpdateAllowedOptions = kAllowedOptions | kOptionPermissive | kOptionInSteps;
// The share of triangles each step keeps.
constexpr float kStepKeeps = 0.8f;
constexpr unsigned char kVertexFree = 0;
constexpr unsigned char kVertexLocked = 1;
constexpr unsigned char kVertexProtected = 2;

// The bytes a version 2 request adds after the filter's payload.
inline size_t vertex_flag_bytes(size_t vertex_count) {
    return (vertex_count + 3) & ~size_t(3);
}

constexpr unsigned char kUpdateMagic[8] = {'Q', 'E', 'L', 'T', 'L', 'O', 'D', 'U'};
constexpr size_t kUpdateResponseHeaderBytes = 24;

// The length of an update response with these counts.
inline size_t update_response_bytes(size_t index_count, size_t vertex_count, size_t attribute_count) {
    return kUpdateResponseHeaderBytes + 4 * (index_count + vertex_count * (4 + attribute_count));
}

}  // namespace qelt

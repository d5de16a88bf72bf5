// Separate pieces a level must not lose: an eye, a tooth, a wing whose
// disappearance is a larger change than the level's own error. The
// simplifier spends a small closed piece early (collapsing it costs little
// next to the body's error budget), so after a level is made, each such
// piece that the level dropped comes back as a coarse version of its own,
// and the body is simplified again with those triangles taken off its
// target, so that the level still keeps to its target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "mesh/run/run_requests.h"
#include "mesh/stage_types.h"

namespace qelt_mesh {

// A level keeping fewer triangles than this of a piece has lost it.
constexpr size_t kLostPieceTriangles = 4;
// The triangles a piece that comes back keeps (or all it has).
constexpr size_t kPieceTriangles = 8;
// The most of a request's level target that pieces coming back take.
constexpr double kPieceBudgetShare = 0.25;

// The connected pieces of a request (see components.h).
struct RequestPieces {
    size_t count = 0;
    std::vector<uint32_t> of_vertex;  // per request vertex; UINT32_MAX when no triangle uses it
    std::vector<size_t> triangles;    // per piece
    std::vector<double> diagonal;     // per piece: bounding-box diagonal, in the file's units
};

RequestPieces find_pieces(const qelt::LodRequest& request);

// The pieces that level (a triangle list over the request's vertices)
// keeps fewer than kLostPieceTriangles of (and fewer than they have), and
// whose diagonal is at least size_factor times error_units, the level's
// error in the file's units: largest first, while their coarse versions
// fit in budget triangles.
std::vector<size_t> lost_pieces(const RequestPieces& pieces, const std::vector<uint32_t>& level,
                                double error_units, double size_factor, size_t budget);

// The triangles a coarse version of piece keeps.
size_t piece_triangles(const RequestPieces& pieces, size_t piece);

// One piece simplified alone: a request of its triangles only, and where
// its vertices are in the request it came from.
struct PieceRequest {
    qelt::LodRequest request;
    std::vector<uint32_t> vertices;  // per piece vertex, its number in the full request
    float extent = 0.0f;             // longest side of its bounding box
};

// The piece's request with the full request's attributes and option bits;
// an error limit stays one of the full request's size.
PieceRequest piece_request(const MeshRequest& full, const RequestPieces& pieces, size_t piece);

// A level of a request as the small-part pass leaves it.
struct PieceLevel {
    std::vector<uint32_t> indices;
    float error = 0.0f;  // relative to the request's extent
};

// Adds a coarse version of every noticeable piece that a level lost
// (size_factor as in lost_pieces; 0 adds none), running the tool again on
// the request's body with a target the pieces' triangles lower.
// runs[l * requests.size() + r] and targets (index counts, same order)
// are run_levels' results; collapsed marks requests that kept nothing.
// A run of this pass that fails leaves the first result in place.
// Returns per run the indices and error that replace the run's response;
// an entry whose indices are empty keeps the first result.
std::vector<PieceLevel> keep_small_parts(const std::string& tool, size_t workers, unsigned timeout_ms,
                                         const std::vector<MeshRequest>& requests,
                                         const std::vector<RequestRun>& runs, const std::vector<uint32_t>& targets,
                                         const std::vector<bool>& collapsed, double size_factor);

}  // namespace qelt_mesh

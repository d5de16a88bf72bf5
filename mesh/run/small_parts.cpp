/*
 * Splits each request into connected pieces, compares every finished level with them, and rebuilds
 * the levels that dropped a piece large enough to notice. A first pass over the levels only plans:
 * it collects one job per lost piece, shared between levels, and one body job per affected run.
 * All jobs then go to the tool in one batch, and a second pass joins each new body with its coarse
 * pieces, numbered back into the full request's vertices. The plans tie the two passes together by
 * holding indices into the job list.
 */
#include "mesh/run/small_parts.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <utility>

#include "mesh/run/components.h"

namespace qelt_mesh {

namespace {

// A run that never started has an empty failure as well, so ran must be checked too.
bool succeeded(const RequestRun& run) {
    return run.ran && run.run.failure.empty();
}

// What the pass asks of the tool for one run of run_levels.
struct RunPlan {
    size_t run = 0;
    size_t request = 0;
    std::vector<size_t> pieces;       // lost pieces, into the request's
    std::vector<size_t> piece_jobs;   // per piece, its job
    size_t body_job = 0;
};

// Per piece, the triangles of level (over the request's vertices) on it.
// The tool only collapses a vertex into a neighbour, so a kept triangle
// stays on the piece of its corners.
std::vector<size_t> kept_per_piece(const RequestPieces& pieces, const std::vector<uint32_t>& level) {
    std::vector<size_t> kept(pieces.count, 0);
    for (size_t t = 0; t + 2 < level.size(); t += 3) {
        // One corner decides for the whole triangle, since its three corners share a piece.
        // Indices beyond the request's vertices and vertices without a piece are not counted.
        uint32_t piece = level[t] < pieces.of_vertex.size() ? pieces.of_vertex[level[t]] : UINT32_MAX;
        if (piece != UINT32_MAX)
            ++kept[piece];
    }
    return kept;
}

}  // namespace

RequestPieces find_pieces(const qelt::LodRequest& request) {
    RequestPieces out;
    // This call also sets out.count, which sizes the per-piece arrays below, so it has to come
    // first.
    std::vector<uint32_t> of_triangle = triangle_components(request.positions, request.indices, out.count);
    out.of_vertex.assign(request.positions.size() / 3, UINT32_MAX);
    out.triangles.assign(out.count, 0);
    // Starting from infinities lets a piece's first corner set both bounds.
    std::vector<float> low(3 * out.count, INFINITY), high(3 * out.count, -INFINITY);
    for (size_t t = 0; t < of_triangle.size(); ++t) {
        uint32_t piece = of_triangle[t];
        ++out.triangles[piece];
        for (size_t c = 0; c < 3; ++c) {
            uint32_t v = request.indices[3 * t + c];
            out.of_vertex[v] = piece;
            for (size_t axis = 0; axis < 3; ++axis) {
                low[3 * piece + axis] = std::min(low[3 * piece + axis], request.positions[3 * v + axis]);
                high[3 * piece + axis] = std::max(high[3 * piece + axis], request.positions[3 * v + axis]);
            }
        }
    }
    out.diagonal.assign(out.count, 0.0);
    for (size_t piece = 0; piece < out.count; ++piece) {
        double sum = 0.0;
        for (size_t axis = 0; axis < 3; ++axis) {
            // Widened to double before subtracting; a box with sides 3, 4 and 0 gets diagonal 5.
            double side = static_cast<double>(high[3 * piece + axis]) - low[3 * piece + axis];
            sum += side * side;
        }
        out.diagonal[piece] = std::sqrt(sum);
    }
    return out;
}

// A piece of 500 triangles counts as 8, one of 5 as 5. The budget, the piece's own target and the
// body's reduced target all use this number, so they must keep agreeing.
size_t piece_triangles(const RequestPieces& pieces, size_t piece) {
    return std::min(pieces.triangles[piece], kPieceTriangles);
}

std::vector<size_t> lost_pieces(const RequestPieces& pieces, const std::vector<uint32_t>& level,
                                double error_units, double size_factor, size_t budget) {
    std::vector<size_t> kept = kept_per_piece(pieces, level);
    std::vector<size_t> lost;
    for (size_t piece = 0; piece < pieces.count; ++piece) {
        // A piece of 100 triangles is lost when fewer than 4 remain, one of 2 triangles when fewer
        // than 2 do; a small piece kept whole is therefore never lost.
        bool few = kept[piece] < std::min(kLostPieceTriangles, pieces.triangles[piece]);
        if (few && pieces.diagonal[piece] >= size_factor * error_units)
            lost.push_back(piece);
    }
    // Stable, so pieces of equal diagonal stay in piece order and the choice is repeatable.
    std::stable_sort(lost.begin(), lost.end(),
                     [&](size_t a, size_t b) { return pieces.diagonal[a] > pieces.diagonal[b]; });
    std::vector<size_t> chosen;
    size_t taken = 0;
    for (size_t piece : lost) {
        // Skips rather than stops, so a smaller piece can still fit: with budget 12 and costs 8, 8
        // and 3, the first and third are chosen, 11 in all.
        if (taken + piece_triangles(pieces, piece) > budget)
            continue;
        taken += piece_triangles(pieces, piece);
        chosen.push_back(piece);
    }
    return chosen;
}

PieceRequest piece_request(const MeshRequest& full, const RequestPieces& pieces, size_t piece) {
    const qelt::LodRequest& from = full.request;
    PieceRequest out;
    qelt::LodRequest& to = out.request;
    size_t attributes = from.attribute_weights.size();
    // Maps a full request vertex to its number in the piece, given at first use. out.vertices is
    // the inverse, used later to translate the tool's result back.
    std::vector<uint32_t> number(from.positions.size() / 3, UINT32_MAX);
    for (size_t i = 0; i + 2 < from.indices.size(); i += 3) {
        if (pieces.of_vertex[from.indices[i]] != piece)
            continue;
        for (size_t c = 0; c < 3; ++c) {
            uint32_t v = from.indices[i + c];
            if (number[v] == UINT32_MAX) {
                number[v] = static_cast<uint32_t>(out.vertices.size());
                out.vertices.push_back(v);
                to.positions.insert(to.positions.end(), &from.positions[3 * v], &from.positions[3 * v] + 3);
                to.attributes.insert(to.attributes.end(), &from.attributes[attributes * v],
                                     &from.attributes[attributes * v] + attributes);
            }
            to.indices.push_back(number[v]);
        }
    }
    to.attribute_weights = from.attribute_weights;
    to.vertex_count = static_cast<uint32_t>(out.vertices.size());
    to.index_count = static_cast<uint32_t>(to.indices.size());
    to.attribute_count = static_cast<uint32_t>(attributes);
    to.options = from.options;
    to.target_index_count = static_cast<uint32_t>(3 * piece_triangles(pieces, piece));
    float low[3] = {INFINITY, INFINITY, INFINITY}, high[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (size_t v = 0; v < out.vertices.size(); ++v)
        for (size_t axis = 0; axis < 3; ++axis) {
            low[axis] = std::min(low[axis], to.positions[3 * v + axis]);
            high[axis] = std::max(high[axis], to.positions[3 * v + axis]);
        }
    // The 0 covers a piece without vertices, where the differences are minus infinity.
    out.extent = std::max({high[0] - low[0], high[1] - low[1], high[2] - low[2], 0.0f});
    to.target_error = from.target_error;
    // The limit is relative to the extent, so it is rescaled to mean the same distance: 0.01 of an
    // extent of 2 becomes 0.2 of a piece of extent 0.1, both 0.02 units. It is capped at 1, and a
    // limit of 1 or more passes unchanged.
    if (from.target_error < 1.0f && out.extent > 0.0f)
        to.target_error = std::min(1.0f, from.target_error * full.extent / out.extent);
    return out;
}

std::vector<PieceLevel> keep_small_parts(const std::string& tool, size_t workers, unsigned timeout_ms,
                                         const std::vector<MeshRequest>& requests,
                                         const std::vector<RequestRun>& runs, const std::vector<uint32_t>& targets,
                                         const std::vector<bool>& collapsed, double size_factor) {
    std::vector<PieceLevel> out(runs.size());
    size_t count = requests.size();
    // With no requests the level count below would divide by zero.
    if (size_factor <= 0.0 || count == 0)
        return out;
    std::vector<RequestPieces> pieces(count);
    for (size_t r = 0; r < count; ++r)
        pieces[r] = find_pieces(requests[r].request);

    // A piece's coarse version does not depend on the level: one job each.
    std::map<std::pair<size_t, size_t>, size_t> piece_job;
    std::vector<std::unique_ptr<PieceRequest>> piece_requests;
    std::vector<RequestJob> jobs;
    std::vector<size_t> job_piece;  // per job, into piece_requests; SIZE_MAX for a body
    std::vector<RunPlan> plans;
    for (size_t l = 0; l < runs.size() / count; ++l) {
        // The level's error is the largest among its requests, in the file's units: 0.02 of extent
        // 50 and 0.01 of extent 200 give 2. Every request's pieces in this level are measured
        // against it.
        double error_units = 0.0;
        for (size_t r = 0; r < count; ++r) {
            const RequestRun& run = runs[l * count + r];
            if (succeeded(run))
                error_units = std::max(error_units, static_cast<double>(run.run.response.result_error) *
                                                        static_cast<double>(requests[r].extent));
        }
        for (size_t r = 0; r < count; ++r) {
            size_t j = l * count + r;
            // A request of a single piece has no separate part to lose.
            if (collapsed[j] || !succeeded(runs[j]) || pieces[r].count < 2)
                continue;
            size_t target = targets[j] / 3;
            // A target of 400 triangles leaves 100 for pieces, so at most 12 of 8 triangles; a
            // target of 20 leaves 5, too few for one of 8.
            size_t budget = static_cast<size_t>(kPieceBudgetShare * static_cast<double>(target));
            RunPlan plan;
            plan.run = j;
            plan.request = r;
            plan.pieces = lost_pieces(pieces[r], runs[j].run.response.indices, error_units, size_factor, budget);
            if (plan.pieces.empty())
                continue;
            // What the level kept of the lost pieces gives way to their
            // coarse versions: the body's new target keeps those triangles.
            std::vector<size_t> kept = kept_per_piece(pieces[r], runs[j].run.response.indices);
            size_t taken = 0, remnants = 0;
            for (size_t piece : plan.pieces) {
                remnants += kept[piece];
                // jobs.size() is the index the new job gets if the pair is new, so the push below
                // must follow with no other job between. A pair met at an earlier level keeps that
                // job.
                auto found = piece_job.emplace(std::make_pair(r, piece), jobs.size());
                if (found.second) {
                    // Jobs point at the request inside, so each PieceRequest sits on the heap,
                    // where growth of the vector does not move it.
                    piece_requests.push_back(
                        std::make_unique<PieceRequest>(piece_request(requests[r], pieces[r], piece)));
                    const qelt::LodRequest& request = piece_requests.back()->request;
                    jobs.push_back(RequestJob{&request, request.target_index_count});
                    job_piece.push_back(piece_requests.size() - 1);
                }
                plan.piece_jobs.push_back(found.first->second);
                taken += piece_triangles(pieces[r], piece);
            }
            plan.body_job = jobs.size();
            // With target 400, 3 remnants and 16 triangles of coarse pieces, the body gets 387:
            // dropping the 3 leaves 384, and the pieces bring it back to 400. taken is at most a
            // quarter of target, so the subtraction cannot wrap.
            size_t body_target = std::max<size_t>(1, target + remnants - taken);
            jobs.push_back(RequestJob{&requests[r].request, static_cast<uint32_t>(3 * body_target)});
            // Keeps job_piece in step with jobs.
            job_piece.push_back(SIZE_MAX);
            plans.push_back(std::move(plan));
        }
    }
    if (jobs.empty())
        return out;
    // No answer is passed, so one failed job does not keep the others from running.
    std::vector<RequestRun> done = run_every_request(tool, workers, timeout_ms, jobs);

    for (const RunPlan& plan : plans) {
        const RequestRun& body = done[plan.body_job];
        // The entry stays empty, which tells the caller to keep the first result.
        if (!succeeded(body))
            continue;
        const RequestPieces& own = pieces[plan.request];
        std::vector<bool> lost(own.count, false);
        for (size_t piece : plan.pieces)
            lost[piece] = true;
        PieceLevel& level = out[plan.run];
        const std::vector<uint32_t>& kept = body.run.response.indices;
        for (size_t t = 0; t + 2 < kept.size(); t += 3) {
            uint32_t piece = own.of_vertex[kept[t]];
            // Remnants of lost pieces are dropped, or they would lie over the coarse versions
            // added below.
            if (piece == UINT32_MAX || !lost[piece])
                level.indices.insert(level.indices.end(), &kept[t], &kept[t] + 3);
        }
        level.error = body.run.response.result_error;
        float extent = requests[plan.request].extent;
        for (size_t job : plan.piece_jobs) {
            const RequestRun& run = done[job];
            if (!succeeded(run))
                continue;
            const PieceRequest& piece = *piece_requests[job_piece[job]];
            for (uint32_t index : run.run.response.indices)
                level.indices.push_back(piece.vertices[index]);
            // The piece's error is relative to its own extent: 0.1 on a piece of extent 2 is 0.02
            // of a request of extent 10. The level reports the largest.
            if (extent > 0.0f)
                level.error = std::max(level.error, run.run.response.result_error * piece.extent / extent);
        }
    }
    return out;
}

}  // namespace qelt_mesh

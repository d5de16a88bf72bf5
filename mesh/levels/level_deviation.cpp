#include "mesh/levels/level_deviation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "mesh/work_threads.h"

namespace qelt_mesh {

namespace {

struct Vec {
    double x, y, z;
};

Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator*(Vec a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Vec vertex_at(const MeshPart& part, uint32_t v) {
    return {part.positions[3 * v], part.positions[3 * v + 1], part.positions[3 * v + 2]};
}

// Squared distance from p to triangle abc, by the region of the triangle's
// plane p projects into (vertex, edge or face).
double triangle_distance2(Vec p, Vec a, Vec b, Vec c) {
    // The signs of d1 to d6, the edges ab and ac dotted with the vectors from each corner to p,
    // tell the regions apart. The corner and edge tests come first, so the face formula at the end
    // is left with points that project inside.
    Vec ab = b - a, ac = c - a, ap = p - a;
    double d1 = dot(ab, ap), d2 = dot(ac, ap);
    if (d1 <= 0 && d2 <= 0)
        return dot(ap, ap);
    Vec bp = p - b;
    double d3 = dot(ab, bp), d4 = dot(ac, bp);
    if (d3 >= 0 && d4 <= d3)
        return dot(bp, bp);
    // Edge ab. For a = (0,0,0), b = (4,0,0), c = (0,4,0) and p = (1,-2,0), d1 = 4, d3 = -12 and vc
    // = -128, so the nearest point lies 4/16 along ab, at (1,0,0), and the result is 4.
    double vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) {
        Vec q = a + ab * (d1 / (d1 - d3)) - p;
        return dot(q, q);
    }
    Vec cp = p - c;
    double d5 = dot(ab, cp), d6 = dot(ac, cp);
    if (d6 >= 0 && d5 <= d6)
        return dot(cp, cp);
    double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) {
        Vec q = a + ac * (d2 / (d2 - d6)) - p;
        return dot(q, q);
    }
    double va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) {
        Vec q = b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6))) - p;
        return dot(q, q);
    }
    // va, vb and vc are the weights of the corners. With the same triangle and p = (1,1,3) they
    // are 128, 64 and 64, the projection is (1,1,0) and the result is 9.
    double denominator = va + vb + vc;
    if (!(denominator > 0))  // a degenerate triangle: its edges will do
        return std::min({dot(ap, ap), dot(bp, bp), dot(cp, cp)});
    Vec q = a + ab * (vb / denominator) + ac * (vc / denominator) - p;
    return dot(q, q);
}

// The level's triangles in a uniform grid of cubes, each cube listing the
// triangles whose bounding boxes reach into it.
struct Grid {
    std::vector<Vec> corners;  // 3 per triangle
    std::vector<Vec> box_low, box_high;  // per triangle, its bounding box
    Vec low{0, 0, 0};
    double cell = 1.0;
    size_t size[3] = {1, 1, 1};
    // Cell c owns items[first[c]] up to, not including, items[first[c + 1]]. Cells holding 2, 0
    // and 1 triangles give first = {0, 2, 2, 3}.
    std::vector<uint32_t> first;  // per cell, into items; one past the end last
    std::vector<uint32_t> items;  // triangle numbers
};

// Clamps to the grid, because a source vertex can lie outside the box of the level's triangles.
// With low 0, cell 2 and size 5, -3 gives 0, 7 gives 3 and 40 gives 4. Negative values are caught
// before the cast, which is undefined for them.
size_t cell_coordinate(double value, double low, double cell, size_t size) {
    double c = std::floor((value - low) / cell);
    return c <= 0 ? 0 : std::min(static_cast<size_t>(c), size - 1);
}

void build_grid(Grid& grid) {
    size_t triangles = grid.corners.size() / 3;
    Vec low = grid.corners[0], high = grid.corners[0];
    for (const Vec& v : grid.corners) {
        low = {std::min(low.x, v.x), std::min(low.y, v.y), std::min(low.z, v.z)};
        high = {std::max(high.x, v.x), std::max(high.y, v.y), std::max(high.z, v.z)};
    }
    Vec extent = high - low;
    double longest = std::max({extent.x, extent.y, extent.z});
    // Cells about a mean triangle's side, so that a cell holds a few
    // triangles whatever the shape's proportions (twice that put 48 on a
    // character's cell, against 22); no finer than a thousandth of the box,
    // and at most about 16 million cells.
    double area = 0.0;
    for (size_t t = 0; t < triangles; ++t) {
        const Vec* v = &grid.corners[3 * t];
        Vec u = v[1] - v[0], w = v[2] - v[0];
        Vec n{u.y * w.z - u.z * w.y, u.z * w.x - u.x * w.z, u.x * w.y - u.y * w.x};
        area += 0.5 * std::sqrt(dot(n, n));
    }
    grid.cell = std::max(std::sqrt(area / static_cast<double>(triangles)), longest / 1000);
    double estimate = (extent.x / grid.cell + 1) * (extent.y / grid.cell + 1) * (extent.z / grid.cell + 1);
    if (estimate > 16e6)
        grid.cell *= std::cbrt(estimate / 16e6);
    if (!(grid.cell > 0))
        grid.cell = 1.0;
    grid.low = low;
    double sides[3] = {extent.x, extent.y, extent.z};
    for (size_t axis = 0; axis < 3; ++axis)
        grid.size[axis] = std::min<size_t>(1024, static_cast<size_t>(sides[axis] / grid.cell) + 1);

    size_t cells = grid.size[0] * grid.size[1] * grid.size[2];
    auto for_each_cell = [&](size_t t, auto visit) {
        const Vec* v = &grid.corners[3 * t];
        double lo[3] = {std::min({v[0].x, v[1].x, v[2].x}), std::min({v[0].y, v[1].y, v[2].y}),
                        std::min({v[0].z, v[1].z, v[2].z})};
        double hi[3] = {std::max({v[0].x, v[1].x, v[2].x}), std::max({v[0].y, v[1].y, v[2].y}),
                        std::max({v[0].z, v[1].z, v[2].z})};
        double origin[3] = {low.x, low.y, low.z};
        size_t from[3], to[3];
        for (size_t axis = 0; axis < 3; ++axis) {
            from[axis] = cell_coordinate(lo[axis], origin[axis], grid.cell, grid.size[axis]);
            to[axis] = cell_coordinate(hi[axis], origin[axis], grid.cell, grid.size[axis]);
        }
        for (size_t z = from[2]; z <= to[2]; ++z)
            for (size_t y = from[1]; y <= to[1]; ++y)
                for (size_t x = from[0]; x <= to[0]; ++x)
                    visit((z * grid.size[1] + y) * grid.size[0] + x);
    };
    grid.box_low.resize(triangles);
    grid.box_high.resize(triangles);
    for (size_t t = 0; t < triangles; ++t) {
        const Vec* v = &grid.corners[3 * t];
        grid.box_low[t] = {std::min({v[0].x, v[1].x, v[2].x}), std::min({v[0].y, v[1].y, v[2].y}),
                           std::min({v[0].z, v[1].z, v[2].z})};
        grid.box_high[t] = {std::max({v[0].x, v[1].x, v[2].x}), std::max({v[0].y, v[1].y, v[2].y}),
                            std::max({v[0].z, v[1].z, v[2].z})};
    }
    grid.first.assign(cells + 1, 0);
    for (size_t t = 0; t < triangles; ++t)
        for_each_cell(t, [&](size_t c) { ++grid.first[c + 1]; });
    for (size_t c = 0; c < cells; ++c)
        grid.first[c + 1] += grid.first[c];
    grid.items.resize(grid.first[cells]);
    std::vector<uint32_t> fill(grid.first.begin(), grid.first.end() - 1);
    for (size_t t = 0; t < triangles; ++t)
        for_each_cell(t, [&](size_t c) { grid.items[fill[c]++] = static_cast<uint32_t>(t); });
}

// Squared distance from p to the box from low to high (0 inside it).
double box_distance2(const double p[3], const double low[3], const double high[3]) {
    double sum = 0.0;
    for (size_t axis = 0; axis < 3; ++axis) {
        double d = std::max({low[axis] - p[axis], 0.0, p[axis] - high[axis]});
        sum += d * d;
    }
    return sum;
}

// Squared distance from p to the nearest triangle: cells in rings of
// growing distance around p's cell, until no unseen cell can be nearer.
// A cell, or a triangle's bounding box, no nearer than the best so far is
// passed over.
double nearest2(const Grid& grid, Vec p, std::vector<uint32_t>& seen, uint32_t stamp, uint32_t& nearest) {
    size_t centre[3] = {cell_coordinate(p.x, grid.low.x, grid.cell, grid.size[0]),
                        cell_coordinate(p.y, grid.low.y, grid.cell, grid.size[1]),
                        cell_coordinate(p.z, grid.low.z, grid.cell, grid.size[2])};
    const double point[3] = {p.x, p.y, p.z}, origin[3] = {grid.low.x, grid.low.y, grid.low.z};
    double best = std::numeric_limits<double>::infinity();
    for (size_t ring = 0;; ++ring) {
        if (ring > 0) {
            // The cells seen so far make a box; every other cell lies past
            // one of its faces that has cells beyond it.
            double reach = std::numeric_limits<double>::infinity();
            for (size_t axis = 0; axis < 3; ++axis) {
                size_t inner = ring - 1;
                if (centre[axis] > inner) {
                    double face = origin[axis] + static_cast<double>(centre[axis] - inner) * grid.cell;
                    reach = std::min(reach, std::max(0.0, point[axis] - face));
                }
                if (centre[axis] + inner + 1 < grid.size[axis]) {
                    double face = origin[axis] + static_cast<double>(centre[axis] + inner + 1) * grid.cell;
                    reach = std::min(reach, std::max(0.0, face - point[axis]));
                }
            }
            if (best <= reach * reach)
                break;  // also when no cell is left: reach is infinite
        }
        long r = static_cast<long>(ring);
        long from[3], to[3];
        for (size_t axis = 0; axis < 3; ++axis) {
            from[axis] = std::max(0L, static_cast<long>(centre[axis]) - r);
            to[axis] = std::min(static_cast<long>(grid.size[axis]) - 1, static_cast<long>(centre[axis]) + r);
        }
        for (long z = from[2]; z <= to[2]; ++z) {
            for (long y = from[1]; y <= to[1]; ++y) {
                bool inner = std::labs(z - static_cast<long>(centre[2])) < r &&
                             std::labs(y - static_cast<long>(centre[1])) < r;
                // Inside the ring only its two x ends are new.
                long step = inner ? std::max(1L, 2 * r) : 1;
                for (long x = static_cast<long>(centre[0]) - r; x <= static_cast<long>(centre[0]) + r; x += step) {
                    if (x < from[0] || x > to[0])
                        continue;
                    size_t c = (static_cast<size_t>(z) * grid.size[1] + static_cast<size_t>(y)) * grid.size[0] +
                               static_cast<size_t>(x);
                    if (grid.first[c] == grid.first[c + 1])
                        continue;
                    double cell_low[3] = {origin[0] + static_cast<double>(x) * grid.cell,
                                          origin[1] + static_cast<double>(y) * grid.cell,
                                          origin[2] + static_cast<double>(z) * grid.cell};
                    double cell_high[3] = {cell_low[0] + grid.cell, cell_low[1] + grid.cell, cell_low[2] + grid.cell};
                    // The last cells along an axis also hold what lies past it.
                    size_t at[3] = {static_cast<size_t>(x), static_cast<size_t>(y), static_cast<size_t>(z)};
                    for (size_t axis = 0; axis < 3; ++axis) {
                        if (at[axis] == 0)
                            cell_low[axis] = -std::numeric_limits<double>::infinity();
                        if (at[axis] + 1 == grid.size[axis])
                            cell_high[axis] = std::numeric_limits<double>::infinity();
                    }
                    if (box_distance2(point, cell_low, cell_high) >= best)
                        continue;
                    for (uint32_t i = grid.first[c]; i < grid.first[c + 1]; ++i) {
                        uint32_t t = grid.items[i];
                        if (seen[t] == stamp)
                            continue;
                        seen[t] = stamp;
                        const Vec& low = grid.box_low[t];
                        const Vec& high = grid.box_high[t];
                        double box_low[3] = {low.x, low.y, low.z}, box_high[3] = {high.x, high.y, high.z};
                        if (box_distance2(point, box_low, box_high) >= best)
                            continue;
                        const Vec* v = &grid.corners[3 * t];
                        double d = triangle_distance2(p, v[0], v[1], v[2]);
                        if (d < best) {
                            best = d;
                            nearest = t;
                        }
                    }
                }
            }
        }
    }
    return best;
}

}  // namespace

LevelDeviation level_deviation(const MeshModel& model, const PartIndices& level, const std::vector<size_t>& parts,
                               const PartMoves* moves, bool with_mean, size_t workers) {
    Grid grid;
    for (size_t p = 0; p < model.parts.size() && p < level.size(); ++p) {
        for (size_t i = 0; i + 2 < level[p].size(); i += 3) {
            for (size_t c = 0; c < 3; ++c) {
                const float* at = level_position(model.parts[p], moves, p, level[p][i + c]);
                grid.corners.push_back({at[0], at[1], at[2]});
            }
        }
    }

    std::vector<size_t> measured = parts;
    if (measured.empty())
        for (size_t p = 0; p < model.parts.size(); ++p)
            measured.push_back(p);
    LevelDeviation result;
    for (size_t p : measured) {
        std::vector<bool> used(model.parts[p].vertex_count(), false);
        for (uint32_t index : model.parts[p].indices)
            used[index] = true;
        result.vertices += static_cast<size_t>(std::count(used.begin(), used.end(), true));
    }
    if (result.vertices == 0)
        return result;
    if (grid.corners.empty()) {
        result.max = result.mean = std::numeric_limits<double>::infinity();
        return result;
    }
    build_grid(grid);
    std::vector<Vec> points;
    points.reserve(result.vertices);
    for (size_t p : measured) {
        const MeshPart& part = model.parts[p];
        std::vector<bool> used(part.vertex_count(), false);
        for (uint32_t index : part.indices)
            used[index] = true;
        for (uint32_t v = 0; v < used.size(); ++v)
            if (used[v])
                points.push_back(vertex_at(part, v));
    }
    // One searcher per thread: its marks of triangles seen, and for the
    // largest alone, the triangle nearest the point before: a point no
    // further from it (most often a neighbour's) than the largest so far
    // cannot change the largest.
    struct Searcher {
        std::vector<uint32_t> seen;
        uint32_t stamp = 0, hint = 0;
        bool hinted = false;
        double max = 0.0, sum = 0.0;
    };
    auto search = [&](Searcher& s, size_t from, size_t to, size_t every, bool skip) {
        if (s.seen.empty())
            s.seen.assign(grid.corners.size() / 3, 0);
        for (size_t i = from; i < to; i += every) {
            if (skip && s.hinted) {
                const Vec* c = &grid.corners[3 * size_t(s.hint)];
                if (triangle_distance2(points[i], c[0], c[1], c[2]) <= s.max * s.max)
                    continue;
            }
            if (++s.stamp == 0) {  // wrapped: start the marks afresh
                std::fill(s.seen.begin(), s.seen.end(), 0);
                s.stamp = 1;
            }
            double distance = std::sqrt(nearest2(grid, points[i], s.seen, s.stamp, s.hint));
            s.hinted = true;
            s.max = std::max(s.max, distance);
            s.sum += distance;
        }
    };
    // For the largest alone, every 16th point first sets a largest to start
    // from; then every point, in blocks shared out between the threads.
    Searcher first;
    if (!with_mean)
        search(first, 0, points.size(), 16, false);
    size_t block = 2048, blocks = (points.size() + block - 1) / block;
    std::vector<Searcher> searchers(std::max<size_t>(1, std::min(workers, blocks)));
    for (Searcher& s : searchers)
        s.max = first.max;
    share_items(blocks, searchers.size(), [&](size_t b, size_t t) {
        search(searchers[t], b * block, std::min(points.size(), (b + 1) * block), 1, !with_mean);
    });
    double sum = 0.0;
    result.max = first.max;
    for (const Searcher& s : searchers) {
        result.max = std::max(result.max, s.max);
        sum += s.sum;
    }
    result.mean = with_mean ? sum / static_cast<double>(result.vertices) : 0.0;
    return result;
}

}  // namespace qelt_mesh

/*
 * Builds synthetic simplification requests from a torus grid, so the same arguments give the same
 * mesh. Vertices are laid out row by row, and the index loop relies on that layout when it turns a
 * column and row into a vertex number. The triangle target is then derived from the finished index
 * list.
 */
#include "bench/bench_meshes.h"

#include <cmath>

namespace qelt_bench {

namespace {

constexpr double kTwoPi = 6.283185307179586;

}  // namespace

// Works in whole triangles so the result stays a multiple of 3: 30000 indices at 0.1 give 1000
// triangles, so 3000. A product below one, even from zero indices, is raised to one triangle and
// returns 3.
uint32_t target_count(size_t index_count, double fraction) {
    size_t triangles = static_cast<size_t>(static_cast<double>(index_count / 3) * fraction);
    return static_cast<uint32_t>(3 * (triangles < 1 ? 1 : triangles));
}

qelt::LodRequest torus_request(size_t rings, size_t sides, size_t attribute_count, bool uv_seams,
                               double target_fraction, float target_error) {
    qelt::LodRequest r;
    size_t columns = uv_seams ? rings + 1 : rings;
    size_t rows = uv_seams ? sides + 1 : sides;
    size_t vertex_count = columns * rows;
    r.vertex_count = static_cast<uint32_t>(vertex_count);
    r.attribute_count = static_cast<uint32_t>(attribute_count);
    r.positions.resize(3 * vertex_count);
    r.attributes.resize(attribute_count * vertex_count);
    for (size_t row = 0; row < rows; ++row) {
        for (size_t column = 0; column < columns; ++column) {
            // Angles of a seam copy equal those of the first column or row,
            // so the positions match exactly.
            double u = kTwoPi * static_cast<double>(column % rings) / static_cast<double>(rings);
            double v = kTwoPi * static_cast<double>(row % sides) / static_cast<double>(sides);
            // Whole-number multiples of u and v make the bumps meet where the surface closes. The
            // tube radius stays within 0.252 to 0.348, below the ring radius of 1, so the hole
            // stays open.
            double tube = 0.3 * (1.0 + 0.12 * std::sin(5 * u) * std::cos(3 * v) + 0.04 * std::sin(17 * u + 11 * v));
            double ring = 1.0 + tube * std::cos(v);
            size_t at = row * columns + column;
            float* p = &r.positions[3 * at];
            p[0] = static_cast<float>(ring * std::cos(u));
            p[1] = static_cast<float>(ring * std::sin(u));
            p[2] = static_cast<float>(tube * std::sin(v));
            float* a = &r.attributes[attribute_count * at];
            // The uv values use the unwrapped column and row, so a seam copy gets 1 where the
            // first column or row has 0.
            double values[5] = {std::cos(v) * std::cos(u), std::cos(v) * std::sin(u), std::sin(v),
                                static_cast<double>(column) / static_cast<double>(rings),
                                static_cast<double>(row) / static_cast<double>(sides)};
            for (size_t k = 0; k < attribute_count; ++k) {
                double value = k < 5 ? values[k] : std::sin(static_cast<double>(k - 4) * u + static_cast<double>(k % 3) * v);
                a[k] = static_cast<float>(value);
            }
        }
    }
    r.attribute_weights.resize(attribute_count);
    // From k = 5 the weights cycle through 0.25, 0.5, 0.75 and 0, so attribute 8 has no weight.
    for (size_t k = 0; k < attribute_count; ++k)
        r.attribute_weights[k] = k < 3 ? 0.5f : k < 5 ? 1.0f : static_cast<float>(k % 4) * 0.25f;

    r.indices.reserve(6 * rings * sides);
    for (size_t row = 0; row < sides; ++row) {
        for (size_t column = 0; column < rings; ++column) {
            size_t right = uv_seams ? column + 1 : (column + 1) % rings;
            size_t up = uv_seams ? row + 1 : (row + 1) % sides;
            auto at = [&](size_t c, size_t w) { return static_cast<uint32_t>(w * columns + c); };
            // Both triangles share the diagonal and wind counterclockwise seen from outside.
            r.indices.insert(r.indices.end(), {at(column, row), at(right, row), at(right, up), at(column, row),
                                               at(right, up), at(column, up)});
        }
    }
    r.index_count = static_cast<uint32_t>(r.indices.size());
    r.target_index_count = target_count(r.indices.size(), target_fraction);
    r.target_error = target_error;
    return r;
}

}  // namespace qelt_bench

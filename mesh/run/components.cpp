/*
 * Finds connected pieces with a union-find over vertices that starts with those at one position
 * already joined, then numbers the resulting sets as triangles meet them. Positions are compared
 * as bytes, so 0.0 and -0.0 count as different.
 */
#include "mesh/run/components.h"

#include "mesh/union_find.h"

#include <algorithm>
#include <cstring>

namespace qelt_mesh {

namespace {

// Per vertex, the lowest-numbered vertex at exactly the same position.
std::vector<uint32_t> position_ids(const std::vector<float>& positions) {
    size_t count = positions.size() / 3;
    std::vector<uint32_t> order(count), id(count);
    for (size_t v = 0; v < count; ++v)
        order[v] = static_cast<uint32_t>(v);
    // Byte order is not numeric order, but it only has to bring equal positions together. The tie
    // on vertex number puts the lowest first in its run.
    auto less = [&](uint32_t a, uint32_t b) {
        int c = std::memcmp(&positions[3 * a], &positions[3 * b], 3 * sizeof(float));
        return c != 0 ? c < 0 : a < b;
    };
    std::sort(order.begin(), order.end(), less);
    for (size_t i = 0; i < count; ++i) {
        bool same = i > 0 && std::memcmp(&positions[3 * order[i]], &positions[3 * order[i - 1]], 3 * sizeof(float)) == 0;
        // Hands the first vertex's number down the run: 2, 5 and 9 at one position all get 2.
        // Since 2 keeps its own number, the result can serve directly as the parent array.
        id[order[i]] = same ? id[order[i - 1]] : order[i];
    }
    return id;
}

}  // namespace

std::vector<uint32_t> triangle_components(const std::vector<float>& positions, const std::vector<uint32_t>& indices,
                                          size_t& count) {
    std::vector<uint32_t> parent = position_ids(positions);
    for (size_t t = 0; t + 2 < indices.size(); t += 3) {
        for (size_t c = 1; c < 3; ++c)
            join_sets(parent, indices[t], indices[t + c]);
    }
    std::vector<uint32_t> number(parent.size(), UINT32_MAX);
    std::vector<uint32_t> component(indices.size() / 3);
    count = 0;
    for (size_t t = 0; t < component.size(); ++t) {
        // One corner is enough, because the loop above put all three in the same set.
        uint32_t root = find_root(parent, indices[3 * t]);
        if (number[root] == UINT32_MAX)
            number[root] = static_cast<uint32_t>(count++);
        component[t] = number[root];
    }
    return component;
}

}  // namespace qelt_mesh

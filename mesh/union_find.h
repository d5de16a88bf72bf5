// Disjoint sets over 0..n-1 as a parent array: one root per set, always its
// lowest member, so that numbering sets by first appearance is stable.
#pragma once

#include <algorithm>
#include <vector>

namespace qelt_mesh {

// The root of v's set, halving the path on the way.
template <typename Index>
Index find_root(std::vector<Index>& parent, Index v) {
    while (parent[v] != v) {
        parent[v] = parent[parent[v]];
        v = parent[v];
    }
    return v;
}

// Joins the sets of a and b under the lower root; returns it.
template <typename Index>
Index join_sets(std::vector<Index>& parent, Index a, Index b) {
    a = find_root(parent, a);
    b = find_root(parent, b);
    parent[std::max(a, b)] = std::min(a, b);
    return std::min(a, b);
}

}  // namespace qelt_mesh

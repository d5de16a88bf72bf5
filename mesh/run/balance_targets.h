// Sharing a level's triangle target between the requests of one input by
// one error threshold rather than by their sizes: a flat panel gives up
// more of its triangles than a curved part beside it, as one mesh
// simplified whole would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qelt_mesh {

// A probe runs every request with its error limit at one threshold (in the
// file's units) and the fewest triangles it may keep; probed[k][r] is what
// request r kept at the k-th threshold.

// The thresholds probed: count of them from extent * 1e-5 to extent,
// evenly spaced in their logarithm.
std::vector<double> probe_thresholds(double extent, size_t count);

// What the requests keep in one probe, each count held between least[r]
// and full[r] and counted weight[r] times (a mesh the file draws several
// times; once each when weight is empty).
size_t probed_total(const std::vector<size_t>& row, const std::vector<size_t>& least, const std::vector<size_t>& full,
                    const std::vector<size_t>& weight);

// Per request, its share of target triangles: between the two probed
// thresholds whose totals bracket target, each request's count moved
// between its counts there by one fraction, so that the shares add up to
// target; each at least least[r] and at most full[r]. Returns nothing when
// the probes do not bracket target (the caller shares by size then).
// Totals count each request weight[r] times, as probed_total does.
std::vector<size_t> balanced_shares(const std::vector<std::vector<size_t>>& probed, size_t target,
                                    const std::vector<size_t>& least, const std::vector<size_t>& full,
                                    const std::vector<size_t>& weight);

}  // namespace qelt_mesh

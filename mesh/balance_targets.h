// Sharing a level's triangle target between the requests of one input by
// one error threshold rather than by their sizes: a flat panel gives up
// more of its triangles than a curved part beside it, as one mesh
// simplified whole would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace qelt_mesh {

// Runs every request with the error threshold at thresholds[k] (in the
// file's units) and the fewest triangles it may keep, and sets
// triangles[k][r] to what request r kept. Returns false when a run failed
// for another reason than its error limit.
using ThresholdProbe = std::function<bool(const std::vector<double>& thresholds,
                                          std::vector<std::vector<size_t>>& triangles)>;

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

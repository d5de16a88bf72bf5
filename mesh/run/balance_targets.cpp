/*
 * Turns probe results into triangle shares by arithmetic alone: thresholds are laid out, each row
 * of kept counts is totalled, and the two neighbouring rows around the target are interpolated.
 * Rows must come in order of growing threshold. Totals and shares clamp counts to least and full
 * in the same way, since a bracket found on other counts would not fit the shares.
 */
#include "mesh/run/balance_targets.h"

#include <algorithm>
#include <cmath>

namespace qelt_mesh {

std::vector<double> probe_thresholds(double extent, size_t count) {
    std::vector<double> thresholds;
    for (size_t k = 0; k < count; ++k) {
        // A count of 6 gives exponents -5, -4, -3, -2, -1 and 0; a count of 1 gives the extent
        // itself.
        double exponent = count > 1 ? -5.0 + 5.0 * static_cast<double>(k) / static_cast<double>(count - 1) : 0.0;
        thresholds.push_back(extent * std::pow(10.0, exponent));
    }
    return thresholds;
}

size_t probed_total(const std::vector<size_t>& row, const std::vector<size_t>& least, const std::vector<size_t>& full,
                    const std::vector<size_t>& weight) {
    size_t total = 0;
    for (size_t r = 0; r < least.size() && r < row.size(); ++r)
        total += std::min(std::max(row[r], least[r]), full[r]) * (r < weight.size() ? weight[r] : 1);
    return total;
}

std::vector<size_t> balanced_shares(const std::vector<std::vector<size_t>>& probed, size_t target,
                                    const std::vector<size_t>& least, const std::vector<size_t>& full,
                                    const std::vector<size_t>& weight) {
    size_t count = least.size();
    std::vector<size_t> totals;
    for (const std::vector<size_t>& row : probed)
        totals.push_back(probed_total(row, least, full, weight));
    // Totals fall as the threshold grows; find the step that crosses target.
    for (size_t k = 0; k + 1 < probed.size(); ++k) {
        // Passing this test means totals[k] is at least totals[k + 1], so the unsigned subtraction
        // below cannot wrap.
        if (totals[k] < target || totals[k + 1] > target)
            continue;
        double span = static_cast<double>(totals[k] - totals[k + 1]);
        double fraction = span > 0.0 ? static_cast<double>(totals[k] - target) / span : 0.0;
        std::vector<size_t> shares(count);
        for (size_t r = 0; r < count; ++r) {
            double high = static_cast<double>(std::min(std::max(probed[k][r], least[r]), full[r]));
            double low = static_cast<double>(std::min(std::max(probed[k + 1][r], least[r]), full[r]));
            // Totals of 100 and 60 with a target of 90 give a fraction of 0.25, so a request that
            // kept 40 and 20 gets 35.
            shares[r] = static_cast<size_t>(std::llround(high - fraction * (high - low)));
        }
        return shares;
    }
    return {};
}

}  // namespace qelt_mesh

/*
 * Turns each level's target into an index count per request, in a flat list with all requests of
 * level 0 first, then level 1, and so on. Shares proportional to size are worked out first and
 * stay as the answer wherever balancing cannot be used. Otherwise the requests are probed at a row
 * of error thresholds, the two neighbouring probes around a level's total are narrowed, and the
 * shares come from that bracket. The probe results can be kept in the context and reused by later
 * calls.
 */
#include "mesh/run/level_targets.h"

#include <algorithm>
#include <cmath>

#include "mesh/run/balance_targets.h"
#include "mesh/run/run_levels.h"
#include "mesh/run/run_requests.h"

namespace qelt_mesh {

namespace {

// How many thresholds a level's shares are probed at (balance_targets.h).
constexpr size_t kBalanceProbes = 12;
// How many times a level's bracket of probes is halved.
constexpr size_t kBalanceSteps = 4;

// Probes every request at each threshold (balance_targets.h). A request
// that simplifies to nothing kept 0. Returns false when a run failed for
// another reason.
bool probe_requests(const RunContext& context, const std::vector<MeshRequest>& requests,
                    const std::vector<double>& thresholds, std::vector<std::vector<size_t>>& triangles) {
    std::vector<RequestJob> jobs;
    for (double threshold : thresholds) {
        for (const MeshRequest& request : requests) {
            // The target is 3 indices, a single triangle, so that the error limit rather than the
            // count decides where a probe stops.
            RequestJob job{&request.request, 3};
            // Thresholds are lengths, while a request's error limit is relative to its extent:
            // threshold 2 on extent 100 gives 0.02. The request's own limit still caps it, so a
            // limit of 0.01 would win here.
            double relative = request.extent > 0.0f ? threshold / request.extent : 1.0;
            job.target_error = static_cast<float>(std::min(relative, static_cast<double>(request.request.target_error)));
            jobs.push_back(job);
        }
    }
    triangles.assign(thresholds.size(), std::vector<size_t>(requests.size(), 0));
    // No answer callback is passed, so a collapse does not keep the remaining probes from running;
    // the loop below tells collapses from real failures.
    std::vector<RequestRun> runs =
        run_every_request(context.tool, context.tool_workers, context.options.timeout_seconds * 1000u, jobs);
    for (size_t j = 0; j < runs.size(); ++j) {
        if (!runs[j].ran || (!runs[j].run.failure.empty() && !is_collapse(runs[j])))
            return false;
        // Jobs were queued threshold by threshold, so with 3 requests run 7 belongs to threshold
        // 2, request 1.
        triangles[j / requests.size()][j % requests.size()] = runs[j].run.response.indices.size() / 3;
    }
    return true;
}

}  // namespace

// For a count, total_triangles must include instances. Take one mesh of 400 triangles drawn twice
// and one of 200 drawn once, total 1000: a level of 500 gives them 200 and 100, which draws 2 *
// 200 + 100 = 500.
uint32_t target_index_count(const LevelTarget& level, const MeshRequest& request, size_t total_triangles) {
    size_t triangles = request.request.indices.size() / 3;
    double wanted = level.is_ratio ? level.ratio * static_cast<double>(triangles)
                                   : static_cast<double>(level.triangles) * static_cast<double>(triangles) /
                                         static_cast<double>(total_triangles);
    // The request's own count is applied last, so it wins over the minimum of one triangle.
    double clamped = std::min(std::max(std::round(wanted), 1.0), static_cast<double>(triangles));
    return static_cast<uint32_t>(3 * static_cast<size_t>(clamped));
}


std::vector<uint32_t> level_targets(const RunContext& context, const std::vector<MeshRequest>& requests,
                                    const std::vector<LevelTarget>& levels, double extent) {
    const Options& options = context.options;
    size_t total_triangles = 0;
    std::vector<size_t> least, full, uses;
    for (const MeshRequest& request : requests) {
        size_t triangles = request.request.indices.size() / 3;
        total_triangles += triangles * request.instances;  // as drawn, as --triangles counts
        full.push_back(triangles);
        uses.push_back(request.instances);
        least.push_back(std::min<size_t>(triangles, 1));
    }
    std::vector<uint32_t> targets;
    for (const LevelTarget& level : levels)
        for (const MeshRequest& request : requests)
            targets.push_back(target_index_count(level, request, total_triangles));
    // Balancing needs at least two requests to trade triangles between. The negated comparison
    // also sends a NaN extent down this path.
    if (requests.size() < 2 || !options.balance || !(extent > 0.0))
        return targets;
    std::vector<double> thresholds = probe_thresholds(extent, kBalanceProbes);
    // The probes depend on the requests alone: an input that runs levels
    // again and again (--pixel-error's trials) probes once.
    BalanceProbes own;
    // Shared probes hold for one set of requests and one extent. The thresholds are computed anew
    // on each call but the probed counts are not, so a caller must not reuse the probes with other
    // inputs.
    BalanceProbes& probes = context.probes ? *context.probes : own;
    if (!probes.made) {
        // Set before probing, so a failed attempt is remembered too and is not repeated by later
        // calls.
        probes.made = true;
        probes.ok = probe_requests(context, requests, thresholds, probes.probed);
    }
    if (!probes.ok)
        return targets;
    const std::vector<std::vector<size_t>>& probed = probes.probed;
    for (size_t l = 0; l < levels.size(); ++l) {
        // The total to match is the sum of the rounded size shares as drawn, not the level's
        // nominal count, so balancing redistributes what those shares add up to.
        size_t wanted = 0;
        for (size_t r = 0; r < requests.size(); ++r)
            wanted += targets[l * requests.size() + r] / 3 * uses[r];
        // The probes that bracket the level's target, narrowed by halving
        // the step between their thresholds a few times.
        size_t k = 0;
        while (k + 1 < probed.size() && probed_total(probed[k + 1], least, full, uses) > wanted)
            ++k;
        // Either no later probe came down to the wanted total, or even the first probe is already
        // below it. Without a probe on each side there is nothing to narrow, and the level keeps
        // its size shares.
        if (k + 1 >= probed.size() || probed_total(probed[k], least, full, uses) < wanted)
            continue;
        double low = thresholds[k], high = thresholds[k + 1];
        std::vector<std::vector<size_t>> bracket = {probed[k], probed[k + 1]};
        for (size_t step = 0; step < kBalanceSteps; ++step) {
            std::vector<std::vector<size_t>> middle;
            // The geometric mean halves the step in logarithm: between 0.01 and 0.16 it probes
            // 0.04.
            double threshold = std::sqrt(low * high);
            if (!probe_requests(context, requests, {threshold}, middle))
                break;
            // Keeps the bracket's order: entry 0 has a total at or above the wanted one and
            // belongs to low, entry 1 is below or equal and belongs to high. If a probe fails, the
            // bracket reached so far is still valid.
            bool above = probed_total(middle[0], least, full, uses) >= wanted;
            (above ? low : high) = threshold;
            bracket[above ? 0 : 1] = std::move(middle[0]);
        }
        // Shares are in triangles, one per request, and overwrite only this level's stretch of
        // targets as index counts.
        std::vector<size_t> shares = balanced_shares(bracket, wanted, least, full, uses);
        for (size_t r = 0; r < shares.size(); ++r)
            targets[l * requests.size() + r] = static_cast<uint32_t>(3 * shares[r]);
    }
    return targets;
}

}  // namespace qelt_mesh

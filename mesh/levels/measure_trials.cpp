/*
 * Runs each trial through the same gathering and measuring steps as a chain of levels, as a chain
 * of its own with one level, and stores the triangle count and deviation in the trial.
 */
#include "mesh/levels/measure_trials.h"

#include <algorithm>
#include <limits>

#include "mesh/levels/gather_levels.h"
#include "mesh/work_threads.h"

namespace qelt_mesh {

namespace {

void measure_trial(const MeshFile& input, const std::vector<MeshRequest>& requests, double extent,
                   const LevelTarget& asked, LevelTrial& trial) {
    const std::vector<bool>& collapsed = trial.runs.collapsed;
    // One collapsed run rules out the whole trial: both figures take their largest value, so it
    // compares worse than a measured one.
    if (std::find(collapsed.begin(), collapsed.end(), true) != collapsed.end()) {
        trial.deviation = std::numeric_limits<double>::infinity();
        trial.triangles = std::numeric_limits<size_t>::max();
        return;
    }
    std::vector<PartIndices> parts;
    std::vector<PartMoves> moves;
    InputReport measured;
    gather_levels({asked}, input, requests, trial.runs, parts, moves, measured);
    measure_levels(input.model, requests, parts, moves, extent, 1.0, 1, measured);
    trial.triangles = measured.levels[0].triangles;
    trial.deviation = measured.levels[0].error_units;
}

}  // namespace

void measure_trials(const MeshFile& input, const std::vector<MeshRequest>& requests, double extent,
                    const std::vector<LevelTarget>& asked, size_t workers, std::vector<LevelTrial>& trials) {
    // Each call writes only trials[t], so the threads share no result. asked needs an entry for
    // every trial.
    share_items(trials.size(), workers,
                [&](size_t t, size_t) { measure_trial(input, requests, extent, asked[t], trials[t]); });
}

}  // namespace qelt_mesh

/*
 * Turns the simplifier's runs into finished levels in two passes. The first walks the levels in
 * order, adding each request's triangles to its parts, and carries the last usable result of each
 * request forward, so a level can depend on the ones before it. The second runs later on those
 * finished levels and fills in the deviation fields of the reports the first pass appended.
 * Reports, levels and moves are matched by position alone.
 */
#include "mesh/levels/gather_levels.h"

#include <algorithm>

#include "mesh/levels/level_deviation.h"
#include "mesh/levels/level_normals.h"
#include "mesh/levels/level_triangles.h"
#include "mesh/work_threads.h"

namespace qelt_mesh {

namespace {

bool same_moves(const PartMoves& a, const PartMoves& b) {
    if (a.size() != b.size())
        return false;
    for (size_t p = 0; p < a.size(); ++p)
        if (!same_moved_part(a[p], b[p]))
            return false;
    return true;
}

}  // namespace

void gather_levels(const std::vector<LevelTarget>& targets, const MeshFile& input,
                   const std::vector<MeshRequest>& requests, const LevelRuns& runs, std::vector<PartIndices>& levels,
                   std::vector<PartMoves>& moves, InputReport& report) {
    size_t count = requests.size();
    // These pointers borrow from requests and runs, and start at the source's triangles with no
    // moved vertices. A collapsed run leaves its entries untouched, which is how the previous
    // geometry carries over.
    std::vector<const std::vector<uint32_t>*> kept(count);
    std::vector<const qelt::MovedVertices*> kept_moved(count, nullptr);
    std::vector<double> kept_error(count, 0.0);
    for (size_t r = 0; r < count; ++r)
        kept[r] = &requests[r].request.indices;
    std::vector<SourceShading> shading(input.model.parts.size());
    for (size_t l = 0; l < targets.size(); ++l) {
        LevelReport level;
        level.number = l + 1;
        level.target = targets[l].text;
        std::vector<std::string> reasons;
        PartIndices parts(input.model.parts.size());
        PartMoves moved;
        for (size_t r = 0; r < count; ++r) {
            // Runs are stored level after level: with 3 requests, request 2 of level index 1 is
            // run 5.
            size_t j = l * count + r;
            const RequestRun& run = runs.runs[j];
            const MeshRequest& request = requests[r];
            std::string reason;
            if (runs.collapsed[j]) {
                std::string what = count > 1 ? request.label : std::string("the mesh");
                level.notes.push_back(what + " collapsed to nothing; kept " +
                                      (l ? "level " + std::to_string(l) : std::string("the source")) + "'s geometry");
                reason = "collapsed";
            } else {
                kept[r] = &run.run.response.indices;
                kept_error[r] = run.run.response.result_error;
                kept_moved[r] = &run.run.moved;
            }
            add_level_triangles(request, *kept[r], parts);
            if (kept_moved[r] && !kept_moved[r]->vertices.empty())
                move_values(input.model, request, *kept_moved[r], moved);
            // Triangles as drawn: a mesh that several nodes draw counts
            // once per node.
            size_t reached = kept[r]->size() / 3 * request.instances, target = runs.targets[j] / 3 * request.instances;
            level.target_triangles += target;
            level.triangles += reached;
            // Unlike triangles, vertices are not multiplied by instances.
            level.vertices += used_vertices(*kept[r]).size();
            level.seconds += run.seconds;
            level.simplifier_error = std::max(level.simplifier_error, kept_error[r]);
            if (reached > target && reason.empty())
                reason = request.request.target_error < 1.0f ? "error limit reached" : "seams/borders";
            if (!reason.empty() && std::find(reasons.begin(), reasons.end(), reason) == reasons.end())
                reasons.push_back(reason);
        }
        refit_level_normals(input.model, parts, moved, shading, kNormalRefitDegrees, kNormalRefitMarginDegrees);
        // Judged on the level's total, so one request's overshoot can be offset by another: 120
        // and 70 triangles against targets of 100 each miss nothing.
        if (level.triangles > level.target_triangles)
            for (const std::string& reason : reasons)
                level.missed += (level.missed.empty() ? "" : ", ") + reason;
        // Must come before this level is appended, while back() is still the previous one. Chains
        // resolve to the earliest equal level: if level 2 repeats level 1, an equal level 3 also
        // names 1.
        if (l > 0 && parts == levels.back() && same_moves(moved, moves.back()))
            level.same_as = report.levels.back().same_as ? report.levels.back().same_as : l;
        levels.push_back(std::move(parts));
        moves.push_back(std::move(moved));
        report.levels.push_back(std::move(level));
    }
}

void measure_levels(const MeshModel& model, const std::vector<MeshRequest>& requests,
                    const std::vector<PartIndices>& levels, const std::vector<PartMoves>& moves, double extent,
                    double warn_error, size_t workers, InputReport& report) {
    std::vector<std::vector<size_t>> groups;
    for (const MeshRequest& request : requests)
        if (std::find(groups.begin(), groups.end(), request.parts) == groups.end())
            groups.push_back(request.parts);
    size_t count = std::min(levels.size(), report.levels.size());
    // One measurement per level and group, each independent of the others,
    // and each shared between its share of the workers.
    std::vector<double> farthest(count * groups.size(), 0.0);
    // Rounded up: 8 workers over 3 measurements gives each 3.
    size_t share = farthest.empty() ? 1 : (workers + farthest.size() - 1) / farthest.size();
    share_items(farthest.size(), workers, [&](size_t k, size_t) {
        size_t l = k / groups.size();
        const std::vector<size_t>& parts = groups[k % groups.size()];
        // The deviation search looks at triangles of all parts it is given, so the other parts
        // stay empty; otherwise a vertex could be matched to another group's surface.
        PartIndices own(levels[l].size());
        for (size_t p : parts)
            own[p] = levels[l][p];
        const PartMoves* moved = l < moves.size() && !moves[l].empty() ? &moves[l] : nullptr;
        // A group whose triangles are all gone yields infinity, which carries through to the
        // report.
        farthest[k] = level_deviation(model, own, parts, moved, false, share).max;
    });
    for (size_t l = 0; l < count; ++l) {
        double level_farthest = 0.0;
        for (size_t g = 0; g < groups.size(); ++g)
            level_farthest = std::max(level_farthest, farthest[l * groups.size() + g]);
        report.levels[l].error_units = level_farthest;
        // With an extent of 200, a deviation of 3 gives 0.015; a zero extent gives 0 and so raises
        // no warning.
        report.levels[l].error_asset = extent > 0.0 ? level_farthest / extent : 0.0;
        report.levels[l].over_warning = warn_error < 1.0 && report.levels[l].error_asset > warn_error;
    }
}

}  // namespace qelt_mesh

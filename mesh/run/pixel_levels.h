// Levels chosen by screen error (--pixel-error): how many, and each one's
// triangle count, from trial levels made and measured as the chain's own.
//
// A level whose measured deviation is e stays within t pixels on a screen
// H pixels high while the object (bounding diameter D) covers at most
// D t / (e H) of its height. The chain starts with a budget of e_1 = D t / H
// (usable at full screen height), or, when no level within it keeps at most
// three quarters of the source's triangles, with the deviation of the level
// that does (the source is drawn down to the coverage where that level
// pays); every next level's budget is twice the one before, so each level
// is drawn over one halving of coverage. Each level is the fewest
// triangles whose measured deviation is within its budget, found by
// trials over the triangle count. The chain ends at the cap on levels,
// at the floor on triangles, or at a level that keeps more than three
// quarters of the one before.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "mesh/stage_types.h"

namespace qelt_mesh {

struct PixelSettings {
    double pixels = 1.0;           // t
    double screen_height = 1080.0;  // H
    size_t max_levels = 4;
    size_t min_triangles = 1;  // no level below this, as drawn
};

// One trial level: its target as a triangle count (as drawn), what it
// reached, its measured deviation (file units) and its runs, for the chain.
struct LevelTrial {
    size_t target = 0;
    size_t triangles = 0;
    double deviation = 0.0;
    LevelRuns runs;
};

// Makes and measures a level per target (several at once); returns an
// empty string, or the failure that ends the input.
using TrialRunner = std::function<std::string(const std::vector<size_t>& targets, std::vector<LevelTrial>& trials)>;

struct PixelChain {
    std::vector<LevelTrial> levels;  // finest first
    std::vector<double> budgets;     // each level's deviation budget, file units
    size_t trials = 0;               // trial levels made
    std::string note;                // about the chain as a whole, or ""
};

// The deviation budget of the first level, D t / H.
double first_budget(double diameter, const PixelSettings& settings);

// Chooses the chain of an input whose source has source_triangles (as
// drawn) and bounding diameter diameter. Returns an empty string, or the
// failure run gave.
std::string choose_pixel_levels(const PixelSettings& settings, size_t source_triangles, double diameter,
                                const TrialRunner& run, PixelChain& chain);

}  // namespace qelt_mesh

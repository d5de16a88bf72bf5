// The choice of levels by screen error (run/pixel_levels.h) on made-up
// deviation curves: budgets doubling from D*T/H, the fewest triangles
// within each, the first budget widened when no level within it saves a
// quarter, and the ends of a chain (cap, floor, a simplifier that stops
// short); a failed trial ends the choice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "mesh/run/pixel_levels.h"

namespace {

using qelt_mesh::LevelTrial;
using qelt_mesh::PixelChain;
using qelt_mesh::PixelSettings;

// Trials whose deviation is scale / triangles, as on a smooth surface;
// the simplifier keeps at least least triangles.
qelt_mesh::TrialRunner curve(double scale, size_t least = 1, size_t* made = nullptr) {
    return [=](const std::vector<size_t>& targets, std::vector<LevelTrial>& trials) {
        for (size_t target : targets) {
            LevelTrial trial;
            trial.target = target;
            trial.triangles = std::max(target, least);
            trial.deviation = scale / static_cast<double>(trial.triangles);
            trials.push_back(trial);
        }
        if (made)
            *made += targets.size();
        return std::string();
    };
}

std::vector<size_t> counts(const PixelChain& chain) {
    std::vector<size_t> out;
    for (const LevelTrial& level : chain.levels)
        out.push_back(level.triangles);
    return out;
}

// D = H: the first budget is T.
const double kDiameter = 1080.0;

TEST(PixelChoice, FewestWithinDoublingBudgets) {
    PixelSettings settings;  // 1 pixel, 1080 high, 4 levels
    PixelChain chain;
    size_t made = 0;
    ASSERT_EQ(qelt_mesh::choose_pixel_levels(settings, 10000, kDiameter, curve(1000.0, 1, &made), chain), "");
    ASSERT_EQ(chain.levels.size(), 4u);
    EXPECT_EQ(chain.budgets, (std::vector<double>{1.0, 2.0, 4.0, 8.0}));
    double ideal = 1000.0;
    for (size_t k = 0; k < chain.levels.size(); ++k) {
        EXPECT_LE(chain.levels[k].deviation, chain.budgets[k]) << k;
        EXPECT_GE(double(chain.levels[k].triangles), ideal) << k;
        EXPECT_LE(double(chain.levels[k].triangles), ideal * 1.03) << k;  // the search's bracket
        ideal /= 2;
    }
    EXPECT_EQ(chain.trials, made);
    EXPECT_LE(made, 60u);
    EXPECT_EQ(chain.note, "");
}

TEST(PixelChoice, FirstBudgetWidenedToAQuarterSaved) {
    // Within 1 pixel at full height needs 20000 triangles of 10000: the
    // first level is the 3/4 cut, and its deviation the first budget.
    PixelSettings settings;
    PixelChain chain;
    ASSERT_EQ(qelt_mesh::choose_pixel_levels(settings, 10000, kDiameter, curve(20000.0), chain), "");
    ASSERT_EQ(chain.levels.size(), 4u);
    EXPECT_EQ(chain.levels[0].triangles, 7500u);
    EXPECT_DOUBLE_EQ(chain.budgets[0], 20000.0 / 7500.0);
    EXPECT_DOUBLE_EQ(chain.budgets[1], 2 * chain.budgets[0]);
    EXPECT_LE(double(chain.levels[1].triangles), 3750 * 1.03);
}

TEST(PixelChoice, EndsOfAChain) {
    struct Case {
        const char* name;
        size_t max_levels, min_triangles, least;
        std::vector<size_t> expected;  // 0: any count within 3 % of the ideal
    };
    for (const Case& c : {
             Case{"cap", 2, 0, 1, {0, 0}},
             // 1000, 500, then 250 is below the floor: the floor is the last.
             Case{"floor", 7, 300, 1, {0, 0, 300}},
             // The 3/4 cut is above the floor; 3/4 of it is not.
             Case{"floor past the cut", 7, 600, 1, {0, 600}},
             // The simplifier keeps 4000 whatever is asked: one level.
             Case{"stops short", 7, 0, 4000, {4000}},
         }) {
        SCOPED_TRACE(c.name);
        PixelSettings settings;
        settings.max_levels = c.max_levels;
        settings.min_triangles = c.min_triangles;
        PixelChain chain;
        ASSERT_EQ(qelt_mesh::choose_pixel_levels(settings, 10000, kDiameter, curve(1000.0, c.least), chain), "");
        std::vector<size_t> made = counts(chain);
        ASSERT_EQ(made.size(), c.expected.size());
        double ideal = 1000.0;
        for (size_t k = 0; k < made.size(); ++k, ideal /= 2) {
            if (c.expected[k])
                EXPECT_EQ(made[k], c.expected[k]) << k;
            else
                EXPECT_TRUE(double(made[k]) >= ideal && double(made[k]) <= ideal * 1.03) << k << ": " << made[k];
        }
    }
}

TEST(PixelChoice, NoLevelWorthItAndFailures) {
    // One triangle: no level can save a quarter; the chain still has one.
    PixelChain chain;
    ASSERT_EQ(qelt_mesh::choose_pixel_levels(PixelSettings{}, 1, kDiameter, curve(1.0), chain), "");
    ASSERT_EQ(counts(chain), std::vector<size_t>{1});
    EXPECT_NE(chain.note, "");

    auto failing = [](const std::vector<size_t>&, std::vector<LevelTrial>&) { return std::string("the tool failed"); };
    EXPECT_EQ(qelt_mesh::choose_pixel_levels(PixelSettings{}, 10000, kDiameter, failing, chain), "the tool failed");
}

}  // namespace

// Switch points: where an engine should change from one level to the next,
// from each level's measured deviation.
//
// The measure is the share of the viewport's height that the asset's
// bounding sphere covers (as Unity's screenRelativeTransitionHeight): an
// asset of diameter D seen at coverage c spans c * H pixels of a screen H
// pixels high, so a level that strays e from the source shows e * c * H / D
// pixels of it. A level is therefore good down from coverage
// D * t / (e * H) for a tolerance of t pixels; the field of view cancels.
#pragma once

#include <vector>

#include "mesh/stage_types.h"

namespace qelt_mesh {

// The vertical field of view the summary's distances are given at.
constexpr double kSwitchFovDegrees = 60.0;

// The pixels of deviation a level may show (1 unless --pixel-error says).
double switch_tolerance(const Options& options);

// The coverage below which a level that deviates by deviation (in the
// units of diameter) shows at most pixels on a screen screen_height
// pixels high; 1 at most, and 1 for a level equal to the source.
double switch_coverage(double diameter, double deviation, double pixels, double screen_height);

// The camera's distance from the asset's centre at which it covers
// coverage of the height of a view fov_degrees high.
double switch_distance(double diameter, double coverage, double fov_degrees);

// Gives every level of report its switch coverage and distance. A level
// is never switched to before a finer one: its coverage is at most its
// predecessor's.
void place_switch_points(const Options& options, InputReport& report);

// MSFT_screencoverage of report's chain: one value per level, the source
// first, each the coverage below which that level gives way to the next;
// the last 0 (the coarsest level is never culled).
std::vector<double> coverage_hints(const InputReport& report);

}  // namespace qelt_mesh

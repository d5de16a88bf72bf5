/*
 * Works out from each level's measured deviation the screen coverage and the distance at which it
 * may take over. The levels must be measured and ordered from fine to coarse first, since each
 * coverage is capped by the one before.
 */
#include "mesh/levels/switch_points.h"

#include <algorithm>
#include <cmath>

namespace qelt_mesh {

double switch_tolerance(const Options& options) {
    return options.pixel_error > 0.0 ? options.pixel_error : 1.0;
}

double switch_coverage(double diameter, double deviation, double pixels, double screen_height) {
    // Negated so that NaN also ends here, as full coverage.
    if (!(deviation > 0.0) || !(diameter > 0.0))
        return 1.0;
    // Diameter 2, deviation 0.01, 1 pixel and height 1000 give 0.2.
    double coverage = diameter * pixels / (deviation * screen_height);
    return std::isfinite(coverage) ? std::min(1.0, coverage) : 1.0;
}

double switch_distance(double diameter, double coverage, double fov_degrees) {
    const double kPi = 3.14159265358979323846;
    if (!(coverage > 0.0))
        return 0.0;
    // Dividing by 360 halves the angle: at 90 degrees the tangent is 1, so diameter 2 at coverage
    // 0.2 gives 5.
    return diameter / (2.0 * coverage * std::tan(fov_degrees * kPi / 360.0));
}

void place_switch_points(const Options& options, InputReport& report) {
    double pixels = switch_tolerance(options);
    double previous = 1.0;
    for (LevelReport& level : report.levels) {
        double coverage = switch_coverage(report.asset_diameter, level.error_units, pixels, options.screen_height);
        // A coarser level that happens to stray less is used no earlier
        // than the finer one before it.
        previous = std::min(previous, coverage);
        level.switch_coverage = previous;
        level.switch_distance = switch_distance(report.asset_diameter, previous, kSwitchFovDegrees);
    }
}

std::vector<double> coverage_hints(const InputReport& report) {
    std::vector<double> hints;
    for (const LevelReport& level : report.levels)
        hints.push_back(level.switch_coverage);
    // The closing 0 makes the list one longer than the levels.
    hints.push_back(0.0);
    return hints;
}

}  // namespace qelt_mesh

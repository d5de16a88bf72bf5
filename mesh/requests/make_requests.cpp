/*
 * Measures a model's bounding box, turns the model into requests with rescaled error limits, and
 * totals the source counts for the report. The extent is passed in rather than measured again, so
 * it must be in the model's own units. describe_source reads the requests that make_requests
 * filled, so it runs after it.
 */
#include "mesh/requests/make_requests.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "mesh/requests/build_requests.h"

namespace qelt_mesh {

namespace {

// The bounding box of every part's positions, as its sides.
std::array<float, 3> asset_sides(const MeshModel& model) {
    float low[3] = {0, 0, 0}, high[3] = {0, 0, 0};
    // The first vertex seeds both corners; otherwise the origin would stretch the box of a model
    // lying away from it. Without positions all sides stay 0.
    bool any = false;
    for (const MeshPart& part : model.parts) {
        for (size_t v = 0; v + 2 < part.positions.size(); v += 3) {
            for (int a = 0; a < 3; ++a) {
                float x = part.positions[v + static_cast<size_t>(a)];
                low[a] = any ? std::min(low[a], x) : x;
                high[a] = any ? std::max(high[a], x) : x;
            }
            any = true;
        }
    }
    return {high[0] - low[0], high[1] - low[1], high[2] - low[2]};
}

}  // namespace

double asset_extent(const MeshModel& model) {
    std::array<float, 3> sides = asset_sides(model);
    return std::max({sides[0], sides[1], sides[2]});
}

double asset_diameter(const MeshModel& model) {
    std::array<float, 3> sides = asset_sides(model);
    double sum = 0.0;
    for (float side : sides)
        sum += static_cast<double>(side) * side;
    return std::sqrt(sum);
}

std::string make_requests(const Options& options, const MeshModel& model, double extent, bool cross_seams,
                          std::vector<MeshRequest>& requests) {
    RequestSettings settings = options.request;
    settings.cross_seams = cross_seams;
    std::string fault = build_requests(model, settings, requests);
    if (!fault.empty())
        return fault;
    // --error is relative to the whole asset; each request measures
    // against its own extent.
    float limit = options.request.target_error;
    for (MeshRequest& request : requests) {
        // With a limit of 0.01, an asset extent of 10 and a request extent of 2, the request gets
        // 0.05; results above 1 are capped. A zero extent is skipped, as it would divide by zero.
        if (limit < 1.0f && request.extent > 0.0f)
            request.request.target_error =
                static_cast<float>(std::min(1.0, static_cast<double>(limit) * extent / request.extent));
    }
    return "";
}

void describe_source(const std::vector<MeshRequest>& requests, double extent, double diameter,
                     InputReport& report) {
    report.asset_extent = extent;
    report.asset_diameter = diameter;
    for (const MeshRequest& request : requests) {
        // Triangles count once per instance, vertices once per request; both add to what report
        // already holds.
        report.source_triangles += request.request.indices.size() / 3 * request.instances;
        report.source_vertices += request.request.vertex_count;
    }
}

}  // namespace qelt_mesh

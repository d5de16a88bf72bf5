// The requests stage: a mesh model into the tool's requests, welded and
// grouped as the options say, each with its share of the error limit.
#pragma once

#include <string>
#include <vector>

#include "mesh/stage_types.h"

namespace qelt_mesh {

// Longest side of the bounding box of every part's positions: the scale
// that --error and the summary's relative error are measured on.
double asset_extent(const MeshModel& model);

// The diagonal of that box: the diameter of the sphere switch points
// measure the asset's size on screen by.
double asset_diameter(const MeshModel& model);

// Builds the requests of model (see build_requests.h), with vertex flags
// only when their levels will cross seams, and gives each the error limit
// options ask of the whole asset, measured on its own extent. Returns an
// empty string, or the fault.
std::string make_requests(const Options& options, const MeshModel& model, double extent, bool cross_seams,
                          std::vector<MeshRequest>& requests);

// What the summary says of the source: its triangles as drawn, its
// vertices as the requests hold them, and the asset's extent and diameter.
void describe_source(const std::vector<MeshRequest>& requests, double extent, double diameter,
                     InputReport& report);

}  // namespace qelt_mesh

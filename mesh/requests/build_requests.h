// From a mesh model to the tool's requests: which parts go into a request,
// the attributes it carries and their weights, and the limits.
#pragma once

#include <string>
#include <vector>

#include "mesh/stage_types.h"

namespace qelt_mesh {

// Builds the requests of model: its triangle parts grouped as settings say,
// each part's vertices welded (see weld.h). Checks
// each against the tool's limits and checks before anything is sent.
// Returns an empty string, or the fault naming the mesh ("the mesh has
// 1000001 vertices, more than the limit of 1000000").
std::string build_requests(const MeshModel& model, const RequestSettings& settings,
                           std::vector<MeshRequest>& requests);

}  // namespace qelt_mesh

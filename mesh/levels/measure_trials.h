// Trial levels (--pixel-error, run/pixel_levels.h) measured as a chain's
// levels are: gathered from their runs and their deviation measured.
#pragma once

#include <cstddef>
#include <vector>

#include "mesh/run/pixel_levels.h"
#include "mesh/stage_types.h"

namespace qelt_mesh {

// Gives each trial, whose runs were made for asked[t], the triangles it
// reached (as drawn) and its measured deviation (file units); infinite
// when a mesh simplified to nothing, since a level of the chain would keep
// the geometry of the one before there. Up to workers trials at once.
void measure_trials(const MeshFile& input, const std::vector<MeshRequest>& requests, double extent,
                    const std::vector<LevelTarget>& asked, size_t workers, std::vector<LevelTrial>& trials);

}  // namespace qelt_mesh

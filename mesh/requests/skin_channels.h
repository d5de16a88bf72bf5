// Joint weights as simplifier attributes.
#pragma once

#include <cstddef>
#include <vector>

#include "mesh/mesh_model.h"

namespace qelt_mesh {

// Turns influences into at most max_channels values per vertex, so that
// vertices bound to different joints differ: a vertex's value in channel c
// is the weight it gives to the joints of that channel. Joints are ranked by
// their total weight over the mesh and the joint of rank r goes to channel
// r % channels: each joint has a channel to itself while there are enough,
// and past that the light joints share. Returns the values, channels per
// vertex; channels is set to the number used (0 when no joint has weight).
std::vector<float> skin_channels(const SkinInfluences& influences, size_t max_channels, size_t& channels);

}  // namespace qelt_mesh

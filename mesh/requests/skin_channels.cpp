/*
 * Goes over the influences twice: once to total each joint's weight and deal the ranked joints out
 * to channels, once to add every positive weight into its vertex's channel.
 */
#include "mesh/requests/skin_channels.h"

#include <algorithm>
#include <map>

namespace qelt_mesh {

std::vector<float> skin_channels(const SkinInfluences& influences, size_t max_channels, size_t& channels) {
    std::map<uint32_t, double> totals;
    for (size_t i = 0; i < influences.joints.size(); ++i)
        if (influences.weights[i] > 0.0f)
            totals[influences.joints[i]] += influences.weights[i];
    std::vector<std::pair<double, uint32_t>> ranked;
    // Negated totals put the heaviest joint first in an ascending sort, and equal totals fall back
    // to the lower joint number, so the result is repeatable.
    for (const auto& total : totals)
        ranked.emplace_back(-total.second, total.first);
    std::sort(ranked.begin(), ranked.end());
    channels = std::min(ranked.size(), max_channels);
    if (channels == 0)
        return {};
    std::map<uint32_t, size_t> channel_of;
    for (size_t rank = 0; rank < ranked.size(); ++rank)
        channel_of[ranked[rank].second] = rank % channels;
    size_t vertices = influences.slots ? influences.joints.size() / influences.slots : 0;
    std::vector<float> values(vertices * channels, 0.0f);
    // With 4 slots and 3 channels, influence 9 belongs to vertex 2, whose values start at 6.
    for (size_t i = 0; i < influences.joints.size(); ++i)
        if (influences.weights[i] > 0.0f)
            values[i / influences.slots * channels + channel_of[influences.joints[i]]] += influences.weights[i];
    return values;
}

}  // namespace qelt_mesh

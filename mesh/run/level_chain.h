// Levels that move their vertices and cross seams, made as one chain per
// request: each level simplified in steps from the level before it (its
// triangles and moved vertices) rather than from the source, so that a
// chain of levels costs about what its coarsest level alone did.
#pragma once

#include <vector>

#include "mesh/stage_types.h"

namespace qelt_mesh {

// Runs each of levels of every request through qelt-character-lod-update
// (permissive, in steps, the requests' vertex flags), in rounds: each
// request's levels in the order of its targets, the largest first, each
// from the one before it, with the error its steps have left of the
// request's limit. A level whose target the one before already reached
// repeats it. A request whose chain collapses to nothing at a level gets
// that level and its later ones from the filter instead, made from the
// source and unmoved, and is marked collapsed where the filter collapses
// too. Targets, failures and out.status as run_levels.
void run_level_chain(const RunContext& context, const std::vector<MeshRequest>& requests,
                     const std::vector<LevelTarget>& levels, double extent, LevelRuns& out);

// The request that continues a chain: base's vertices that indices use,
// in ascending order, with the values moved holds for them (moved lists
// vertices ascending, values as the update tool's response), renumbered
// from 0, their flags likewise (flags empty: none). kept[k] is the vertex
// of base that vertex k of the result stands for.
void continue_request(const qelt::LodRequest& base, const std::vector<unsigned char>& flags,
                      const std::vector<uint32_t>& indices, const qelt::MovedVertices& moved,
                      qelt::LodRequest& request, std::vector<unsigned char>& request_flags,
                      std::vector<uint32_t>& kept);

}  // namespace qelt_mesh

// The write stage: an input's levels in its own format (a file per level,
// or every level in one glTF file), with the files they refer to brought
// beside them, all written or none (output_files.h).
#pragma once

#include <string>
#include <vector>

#include "mesh/stage_types.h"
#include "files/output_files.h"

namespace qelt_mesh {

// Writes the levels of input as plan says, staging them in files and
// committing them together, each copy claimed through context first; then
// moves plan's stale levels aside, so that discarding files puts them back
// and finishing removes them. The report gets the notes of the portable
// copies and every file written. Returns an empty string, or the fault
// (after which the caller discards files). moves holds, per level, the
// values of the vertices it moved (empty where it moved none).
std::string write_levels(const RunContext& context, const InputPlan& plan, const MeshFile& input,
                         const std::vector<PartIndices>& levels, const std::vector<PartMoves>& moves,
                         OutputFiles& files, InputReport& report);

}  // namespace qelt_mesh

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

// The bytes one level of input comes to, nothing written: a file of that
// level in input's format, or with one_file the one glTF file that holds it
// (glTF input only). stamp goes in as a written file's would. For checking
// the writers on their own (the reader fuzzer).
std::string encode_level(const MeshFile& input, const PartIndices& level, bool one_file, const std::string& stamp,
                         std::string& bytes);

}  // namespace qelt_mesh

// The stamp that tells an up-to-date output from a stale one: a hash of
// the options that shape the output, the simplifier this program was built
// with (backend and release), and the input's content (input_digest.h),
// written into every level file ("qelt-lod-mesh stamp <16 hex digits>": an
// OBJ comment line, a glTF asset.extras entry). An input is skipped when
// every one of its outputs exists and holds the stamp this run would
// write; a copy of the input elsewhere, or a touched one, still matches.
#pragma once

#include <string>
#include <vector>

#include "mesh/stage_types.h"

namespace qelt_mesh {

// The stamp text for input, of format, under options, and the real paths
// of the files the input names that it was made from. Returns an empty
// string, or the fault (the input cannot be read).
std::string make_stamp(const Options& options, const std::string& input, MeshFormat format, std::string& stamp,
                       std::vector<std::string>& named_files);

// The stamp of each file of a chain whose number of levels the run chose
// (--pixel-error, a file per level): the run's stamp and that number, so
// that a chain missing its last files is not taken for a shorter one.
std::string chain_stamp(const std::string& stamp, size_t levels);

// Whether the file at path exists and holds stamp.
bool holds_stamp(const std::string& path, const std::string& stamp);

}  // namespace qelt_mesh

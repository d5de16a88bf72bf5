// The stamp that tells an up-to-date output from a stale one: a hash of
// the options that shape the output and of the input's size and
// modification time, written into every level file ("qelt-lod-mesh stamp
// <16 hex digits>": an OBJ comment line, a glTF asset.extras entry).
// An input is skipped when every one of its outputs exists and holds the
// stamp this run would write.
#pragma once

#include <string>
#include <vector>

#include "mesh/stage_types.h"

namespace qelt_mesh {

// The stamp text for input under options. Returns an empty string, or the
// fault (the input cannot be looked at).
std::string make_stamp(const Options& options, const std::string& input, std::string& stamp);

// Whether the file at path exists and holds stamp.
bool holds_stamp(const std::string& path, const std::string& stamp);

}  // namespace qelt_mesh

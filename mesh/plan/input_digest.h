// What an input's levels are made from, as one hash: the input's bytes
// and the bytes of every file it names that a level depends on (glTF
// buffers and images; OBJ material libraries and their textures; for the
// other formats, the files beside it that their readers gather), each
// read through the file access policy the read stage uses. A name that
// cannot be read counts by its refusal, so that the file appearing later
// changes the hash. Neither a file's path nor its time counts, so a copy
// of the same bytes elsewhere hashes the same.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mesh/stage_types.h"

namespace qelt_mesh {

// The hash of an input, and the real paths of the files it names that
// were read for it.
struct InputDigest {
    uint64_t value = 0;
    std::vector<std::string> named;
};

// Hashes the input at path. Returns an empty string, or the fault naming
// the input (it cannot be read).
std::string input_digest(const Options& options, const std::string& path, MeshFormat format, InputDigest& digest);

}  // namespace qelt_mesh

// Reading glTF accessors into plain arrays, with every offset, length and
// index checked against the buffers first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <tiny_gltf.h>

#include "mesh/mesh_file.h"

namespace qelt_mesh {

// Reads accessor index of model. Returns an empty string, or the fault.
std::string read_dense(const tinygltf::Model& model, int index, DenseAccessor& dense);

// The components of a scalar or vector accessor as floats, normalized
// integers mapped as glTF defines (unsigned to 0..1, signed to -1..1).
std::vector<float> dense_as_floats(const tinygltf::Accessor& accessor, const DenseAccessor& dense);

// The components of an integer scalar or vector accessor, as unsigned
// values (indices, joint numbers).
std::vector<uint32_t> dense_as_uints(const tinygltf::Accessor& accessor, const DenseAccessor& dense);

}  // namespace qelt_mesh

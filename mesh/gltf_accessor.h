// Reading glTF accessors into plain arrays, with every offset, length and
// index checked against the buffers first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <tiny_gltf.h>

namespace qelt_mesh {

// An accessor's elements, tightly packed and with any sparse substitution
// applied; each element keeps its bytes exactly.
struct DenseAccessor {
    size_t count = 0;
    size_t element_size = 0;
    std::vector<unsigned char> bytes;
};

// Bytes of one element of this component type and element type, with the
// column padding glTF asks of small matrices; 0 when either is unknown.
size_t element_size(int component_type, int type);

// Number of components of an element type (VEC3: 3), 0 when unknown.
size_t component_count(int type);

// Reads accessor index of model. Returns an empty string, or the fault.
std::string read_dense(const tinygltf::Model& model, int index, DenseAccessor& dense);

// The components of a scalar or vector accessor as floats, normalized
// integers mapped as glTF defines (unsigned to 0..1, signed to -1..1).
std::vector<float> dense_as_floats(const tinygltf::Accessor& accessor, const DenseAccessor& dense);

// The components of an integer scalar or vector accessor, as unsigned
// values (indices, joint numbers).
std::vector<uint32_t> dense_as_uints(const tinygltf::Accessor& accessor, const DenseAccessor& dense);

}  // namespace qelt_mesh

// Sizes of glTF accessor elements, as the format defines them.
#pragma once

#include <cstddef>

namespace qelt_mesh {

// Bytes of one component of this type; 0 when unknown.
size_t component_size(int component_type);

// Bytes of one element of this component type and element type, with the
// column padding glTF asks of small matrices; 0 when either is unknown.
size_t element_size(int component_type, int type);

// Number of components of an element type (VEC3: 3), 0 when unknown.
size_t component_count(int type);

}  // namespace qelt_mesh

/*
 * Turns tinygltf's component and element type codes into sizes. element_size multiplies the two
 * lookups, so an unknown code, which gives 0, makes the product 0; the matrix types with padded
 * columns are answered before that product.
 */
#include "formats/gltf_elements.h"

#include <tiny_gltf.h>

namespace qelt_mesh {

size_t component_size(int component_type) {
    switch (component_type) {
    case TINYGLTF_COMPONENT_TYPE_BYTE:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
        return 1;
    case TINYGLTF_COMPONENT_TYPE_SHORT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
        return 2;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
    case TINYGLTF_COMPONENT_TYPE_FLOAT:
        return 4;
    default:
        return 0;
    }
}

size_t component_count(int type) {
    switch (type) {
    case TINYGLTF_TYPE_SCALAR:
        return 1;
    case TINYGLTF_TYPE_VEC2:
        return 2;
    case TINYGLTF_TYPE_VEC3:
        return 3;
    case TINYGLTF_TYPE_VEC4:
    case TINYGLTF_TYPE_MAT2:
        return 4;
    case TINYGLTF_TYPE_MAT3:
        return 9;
    case TINYGLTF_TYPE_MAT4:
        return 16;
    default:
        return 0;
    }
}

size_t element_size(int component_type, int type) {
    size_t size = component_size(component_type);
    size_t components = component_count(type);
    // Matrix columns start on 4-byte boundaries.
    if (type == TINYGLTF_TYPE_MAT2 && size == 1)
        return 8;
    // Each column of 3 bytes is padded to 4, so the matrix takes 12 bytes, not 9.
    if (type == TINYGLTF_TYPE_MAT3 && size == 1)
        return 12;
    // Each column of 6 bytes is padded to 8, so the matrix takes 24 bytes, not 18.
    if (type == TINYGLTF_TYPE_MAT3 && size == 2)
        return 24;
    // Other matrices need no padding: a MAT2 of shorts already has 4-byte columns.
    return size * components;
}

}  // namespace qelt_mesh

// A level's primitive with vertex data of its own: only the vertices its
// triangles use, byte for byte as they were or as the level moved them.
#include "mesh/write/gltf_level_primitive.h"

#include <algorithm>
#include <cstring>

#include "formats/gltf_elements.h"
#include "mesh/write/gltf_buffer.h"

namespace qelt_mesh {

namespace {

// Where the new accessors' data goes until repack_buffers moves it.
struct Staging {
    tinygltf::Model& model;
    int buffer;
};

double component_value(int component_type, const unsigned char* p) {
    switch (component_type) {
    case TINYGLTF_COMPONENT_TYPE_BYTE:
        return static_cast<signed char>(*p);
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
        return *p;
    case TINYGLTF_COMPONENT_TYPE_SHORT: {
        int16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    default: {
        float v;
        std::memcpy(&v, p, 4);
        return v;
    }
    }
}

// Bounds over the kept elements, as glTF asks of POSITION and allows for
// the rest (kept where the source had them).
void set_bounds(tinygltf::Accessor& accessor, const std::vector<unsigned char>& packed, size_t stride) {
    size_t components = component_count(accessor.type);
    size_t size = element_size(accessor.componentType, TINYGLTF_TYPE_SCALAR);
    bool vector = accessor.type == TINYGLTF_TYPE_SCALAR || accessor.type == TINYGLTF_TYPE_VEC2 ||
                  accessor.type == TINYGLTF_TYPE_VEC3 || accessor.type == TINYGLTF_TYPE_VEC4;
    accessor.minValues.clear();
    accessor.maxValues.clear();
    if (!vector || accessor.count == 0)
        return;
    for (size_t e = 0; e < accessor.count; ++e) {
        for (size_t c = 0; c < components; ++c) {
            double value = component_value(accessor.componentType, &packed[e * stride + c * size]);
            if (e == 0) {
                accessor.minValues.push_back(value);
                accessor.maxValues.push_back(value);
            } else {
                accessor.minValues[c] = std::min(accessor.minValues[c], value);
                accessor.maxValues[c] = std::max(accessor.maxValues[c], value);
            }
        }
    }
}

// A new accessor with the chosen elements of a source accessor, in order.
int compact_accessor(Staging& staging, const GltfLayout& layout, int index, const std::vector<uint32_t>& kept,
                     bool force_bounds) {
    const tinygltf::Accessor& original = layout.model.accessors[static_cast<size_t>(index)];
    const DenseAccessor& dense = layout.dense.at(index);
    // Vertex attribute elements start on 4-byte boundaries.
    size_t stride = (dense.element_size + 3) & ~size_t(3);
    std::vector<unsigned char> packed(kept.size() * stride, 0);
    for (size_t i = 0; i < kept.size(); ++i)
        std::memcpy(&packed[i * stride], &dense.bytes[kept[i] * dense.element_size], dense.element_size);
    tinygltf::Accessor accessor = original;
    accessor.count = kept.size();
    accessor.byteOffset = 0;
    accessor.sparse.isSparse = false;
    accessor.sparse.count = 0;
    bool had_bounds = !original.minValues.empty() || !original.maxValues.empty();
    if (had_bounds || force_bounds)
        set_bounds(accessor, packed, stride);
    accessor.bufferView = add_buffer_view(staging.model, staging.buffer, packed,
                                          stride == dense.element_size ? 0 : stride, TINYGLTF_TARGET_ARRAY_BUFFER);
    staging.model.accessors.push_back(accessor);
    return static_cast<int>(staging.model.accessors.size() - 1);
}

// A new float accessor in place of a source attribute, with the values a
// level moved the chosen vertices to (width floats per vertex).
int moved_accessor(Staging& staging, const GltfLayout& layout, int index, const std::vector<float>& values,
                   size_t width, const std::vector<uint32_t>& kept) {
    std::vector<unsigned char> packed(kept.size() * width * sizeof(float));
    for (size_t i = 0; i < kept.size(); ++i)
        std::memcpy(&packed[i * width * sizeof(float)], &values[kept[i] * width], width * sizeof(float));
    tinygltf::Accessor accessor = layout.model.accessors[static_cast<size_t>(index)];
    accessor.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
    accessor.normalized = false;
    accessor.count = kept.size();
    accessor.byteOffset = 0;
    accessor.sparse.isSparse = false;
    accessor.sparse.count = 0;
    set_bounds(accessor, packed, width * sizeof(float));
    accessor.bufferView = add_buffer_view(staging.model, staging.buffer, packed, 0, TINYGLTF_TARGET_ARRAY_BUFFER);
    staging.model.accessors.push_back(accessor);
    return static_cast<int>(staging.model.accessors.size() - 1);
}

// The values a level moved one attribute to, and how many floats each
// vertex has; null when the level keeps the source's.
const std::vector<float>* moved_values(const MovedPart* moved, const std::string& name, size_t& width) {
    if (!moved || moved->positions.empty())
        return nullptr;
    width = name.compare(0, 9, "TEXCOORD_") == 0 ? 2 : 3;
    if (name == "POSITION")
        return &moved->positions;
    if (name == "NORMAL")
        return moved->normals.empty() ? nullptr : &moved->normals;
    for (size_t set = 0; set < moved->texcoords.size(); ++set)
        if (name == "TEXCOORD_" + std::to_string(set))
            return moved->texcoords[set].empty() ? nullptr : &moved->texcoords[set];
    return nullptr;
}

// Each kept vertex's number in the source primitive, as float scalars.
int source_vertex_accessor(Staging& staging, const std::vector<uint32_t>& kept) {
    std::vector<unsigned char> packed(kept.size() * sizeof(float));
    for (size_t i = 0; i < kept.size(); ++i) {
        float id = static_cast<float>(kept[i]);
        std::memcpy(&packed[i * sizeof(float)], &id, sizeof(float));
    }
    tinygltf::Accessor accessor;
    accessor.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
    accessor.type = TINYGLTF_TYPE_SCALAR;
    accessor.count = kept.size();
    set_bounds(accessor, packed, sizeof(float));
    accessor.bufferView = add_buffer_view(staging.model, staging.buffer, packed, 0, TINYGLTF_TARGET_ARRAY_BUFFER);
    staging.model.accessors.push_back(accessor);
    return static_cast<int>(staging.model.accessors.size() - 1);
}

int add_indices(Staging& staging, const std::vector<uint32_t>& indices, size_t vertex_count) {
    // The largest value of each type is reserved for restarting strips.
    bool wide = vertex_count > 0xFFFF;
    size_t size = wide ? 4 : 2;
    std::vector<unsigned char> packed(indices.size() * size);
    for (size_t i = 0; i < indices.size(); ++i)
        for (size_t b = 0; b < size; ++b)
            packed[i * size + b] = static_cast<unsigned char>(indices[i] >> (8 * b));
    tinygltf::Accessor accessor;
    accessor.componentType = wide ? TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT : TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT;
    accessor.type = TINYGLTF_TYPE_SCALAR;
    accessor.count = indices.size();
    accessor.bufferView =
        add_buffer_view(staging.model, staging.buffer, packed, 0, TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
    staging.model.accessors.push_back(accessor);
    return static_cast<int>(staging.model.accessors.size() - 1);
}

}  // namespace

void rewrite_primitive(tinygltf::Model& model, int buffer, const GltfLayout& layout,
                       const std::vector<uint32_t>& triangles, const MovedPart* moved, tinygltf::Primitive& primitive,
                       bool source_ids) {
    Staging staging{model, buffer};
    std::vector<uint32_t> kept = used_vertices(triangles);  // the source's vertex numbers, ascending
    std::vector<uint32_t> number(kept.empty() ? 0 : size_t(kept.back()) + 1, 0);
    for (size_t k = 0; k < kept.size(); ++k)
        number[kept[k]] = static_cast<uint32_t>(k);
    std::vector<uint32_t> indices;
    indices.reserve(triangles.size());
    for (uint32_t vertex : triangles)
        indices.push_back(number[vertex]);

    for (auto& attribute : primitive.attributes) {
        // A source attribute of that name numbers the source's own
        // vertices, not the level's: it is replaced below.
        if (source_ids && attribute.first == kSourceVertexAttribute)
            continue;
        size_t width = 0;
        if (const std::vector<float>* values = moved_values(moved, attribute.first, width))
            attribute.second = moved_accessor(staging, layout, attribute.second, *values, width, kept);
        else
            attribute.second =
                compact_accessor(staging, layout, attribute.second, kept, attribute.first == "POSITION");
    }
    for (auto& target : primitive.targets)
        for (auto& attribute : target)
            attribute.second =
                compact_accessor(staging, layout, attribute.second, kept, attribute.first == "POSITION");
    if (source_ids)
        primitive.attributes[kSourceVertexAttribute] = source_vertex_accessor(staging, kept);
    primitive.indices = add_indices(staging, indices, kept.size());
    primitive.mode = TINYGLTF_MODE_TRIANGLES;
}


}  // namespace qelt_mesh

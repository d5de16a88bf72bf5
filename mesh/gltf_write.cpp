// Writing one level as glTF: each simplified primitive gets accessors that
// hold only the vertices its triangles use, byte for byte as they were.
#include <algorithm>
#include <cstring>
#include <exception>
#include <sstream>

#include "mesh/gltf_source.h"
#include "mesh/read_file.h"

namespace qelt_mesh {

namespace {

// Where the new accessors' data goes until repack_buffers moves it.
struct Staging {
    tinygltf::Model& model;
    int buffer;
};

int add_view(Staging& staging, const std::vector<unsigned char>& data, size_t stride, int target) {
    std::vector<unsigned char>& bytes = staging.model.buffers[static_cast<size_t>(staging.buffer)].data;
    bytes.resize((bytes.size() + 3) & ~size_t(3));
    tinygltf::BufferView view;
    view.buffer = staging.buffer;
    view.byteOffset = bytes.size();
    view.byteLength = data.size();
    view.byteStride = stride;
    view.target = target;
    bytes.insert(bytes.end(), data.begin(), data.end());
    staging.model.bufferViews.push_back(view);
    return static_cast<int>(staging.model.bufferViews.size() - 1);
}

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
int compact_accessor(Staging& staging, const GltfSource& source, int index, const std::vector<uint32_t>& kept,
                     bool force_bounds) {
    const tinygltf::Accessor& original = source.model.accessors[static_cast<size_t>(index)];
    const DenseAccessor& dense = source.dense.at(index);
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
    accessor.bufferView = add_view(staging, packed, stride == dense.element_size ? 0 : stride,
                                   TINYGLTF_TARGET_ARRAY_BUFFER);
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
    accessor.bufferView = add_view(staging, packed, 0, TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
    staging.model.accessors.push_back(accessor);
    return static_cast<int>(staging.model.accessors.size() - 1);
}

// Rewrites one primitive to the triangles given (request vertex numbers of
// its part).
void rewrite_primitive(Staging& staging, const GltfSource& source, const GltfSlot& slot,
                       const std::vector<uint32_t>& triangles, tinygltf::Primitive& primitive) {
    std::vector<uint32_t> used;  // positions in slot.vertices
    for (uint32_t vertex : triangles)
        used.push_back(vertex - slot.first);
    std::sort(used.begin(), used.end());
    used.erase(std::unique(used.begin(), used.end()), used.end());
    std::vector<uint32_t> kept;  // the source's vertex numbers
    for (uint32_t u : used)
        kept.push_back(slot.vertices[u]);
    std::vector<uint32_t> indices;
    for (uint32_t vertex : triangles)
        indices.push_back(static_cast<uint32_t>(std::lower_bound(used.begin(), used.end(), vertex - slot.first) -
                                                used.begin()));

    for (auto& attribute : primitive.attributes)
        attribute.second = compact_accessor(staging, source, attribute.second, kept, attribute.first == "POSITION");
    for (auto& target : primitive.targets)
        for (auto& attribute : target)
            attribute.second =
                compact_accessor(staging, source, attribute.second, kept, attribute.first == "POSITION");
    primitive.indices = add_indices(staging, indices, kept.size());
    primitive.mode = TINYGLTF_MODE_TRIANGLES;
}

// Images held in data URIs go into the buffer, where a level keeps them
// without base64.
void move_image_bytes(Staging& staging) {
    for (tinygltf::Image& image : staging.model.images) {
        if (image.uri.empty() && image.bufferView < 0 && !image.image.empty()) {
            image.bufferView = add_view(staging, image.image, 0, 0);
            image.image.clear();
        }
    }
}

struct ImagePaths {
    std::string from_dir, to_dir;
};

// Keeps each image file where it is, referred to from the level's directory.
bool refer_to_image(const std::string*, const std::string*, const tinygltf::Image* image, bool, std::string* uri,
                    void* user) {
    const auto* paths = static_cast<const ImagePaths*>(user);
    const std::string& original = image->uri;
    size_t colon = original.find(':'), slash = original.find('/');
    bool has_scheme = colon != std::string::npos && (slash == std::string::npos || colon < slash);
    *uri = has_scheme ? original : rebase_relative(original, paths->from_dir, paths->to_dir);
    return true;
}

}  // namespace

std::string write_gltf(const GltfSource& source, const std::vector<const std::vector<uint32_t>*>& part_indices,
                       const std::string& output_dir, std::string& bytes) {
    tinygltf::Model model = source.model;
    model.buffers.emplace_back();
    Staging staging{model, static_cast<int>(model.buffers.size() - 1)};
    for (size_t p = 0; p < source.parts.size(); ++p) {
        const GltfPart& part = source.parts[p];
        const std::vector<uint32_t>& indices = *part_indices[p];
        // Triangles go to the primitive of their first corner. The tool only
        // moves a vertex along the edges of its own triangles, so the other
        // corners are of the same primitive; a triangle that is not is left
        // out rather than pointing into another primitive's vertices.
        std::vector<std::vector<uint32_t>> by_slot(part.slots.size());
        for (size_t t = 0; t + 2 < indices.size(); t += 3) {
            uint32_t slot = part.slot_of_vertex[indices[t]];
            if (part.slot_of_vertex[indices[t + 1]] == slot && part.slot_of_vertex[indices[t + 2]] == slot)
                by_slot[slot].insert(by_slot[slot].end(), &indices[t], &indices[t] + 3);
        }
        std::vector<tinygltf::Primitive>& primitives = model.meshes[part.mesh].primitives;
        std::vector<bool> emptied(primitives.size(), false);
        for (size_t s = 0; s < part.slots.size(); ++s) {
            const GltfSlot& slot = part.slots[s];
            if (by_slot[s].empty())
                emptied[slot.primitive] = true;
            else
                rewrite_primitive(staging, source, slot, by_slot[s], primitives[slot.primitive]);
        }
        for (size_t k = primitives.size(); k-- > 0;)
            if (emptied[k])
                primitives.erase(primitives.begin() + static_cast<std::ptrdiff_t>(k));
    }
    move_image_bytes(staging);
    repack_buffers(model);

    tinygltf::TinyGLTF writer;
    ImagePaths paths{source.directory, output_dir};
    writer.SetImageWriter(refer_to_image, &paths);
    std::ostringstream stream;
    bool written = false;
    try {
        written = writer.WriteGltfSceneToStream(&model, stream, /*prettyPrint=*/!source.binary, source.binary);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        return std::string("cannot encode the level: ") + e.what();
    }
    if (!written)
        return "cannot encode the level";
    bytes = stream.str();
    return "";
}

}  // namespace qelt_mesh

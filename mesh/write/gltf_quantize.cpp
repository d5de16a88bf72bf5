/*
 * Turns float vertex attributes into normalized 16-bit integers. For each primitive attribute, the
 * semantic and accessor pick a kind, the kind picks a packing function, and the packed bytes
 * become a new accessor that the attribute is pointed at. Source accessors are not edited in
 * place, so whatever else refers to them still reads floats. Repacking the buffers has to come
 * last, once no attribute is left to be repointed.
 */
#include "mesh/write/gltf_quantize.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "formats/gltf_elements.h"
#include "mesh/read/gltf_accessor.h"
#include "mesh/write/gltf_buffer.h"
#include "mesh/write/gltf_write.h"

namespace qelt_mesh {

namespace {

const char kQuantization[] = "KHR_mesh_quantization";

// Selects the packing function, and is also part of the key under which finished copies are
// remembered; kNone leaves the attribute as it is.
enum class Kind { kNone, kDirection, kUnit, kWeights };

Kind kind_of(const std::string& semantic, const tinygltf::Accessor& accessor) {
    if (accessor.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT || accessor.sparse.isSparse || accessor.count == 0)
        return Kind::kNone;
    if ((semantic == "NORMAL" && accessor.type == TINYGLTF_TYPE_VEC3) ||
        (semantic == "TANGENT" && accessor.type == TINYGLTF_TYPE_VEC4))
        return Kind::kDirection;
    // No element type is asked for here, since pack_units takes any component count; whether the
    // values fit is known only once they are read.
    if (semantic.compare(0, 9, "TEXCOORD_") == 0 || semantic.compare(0, 6, "COLOR_") == 0)
        return Kind::kUnit;
    if (semantic.compare(0, 8, "WEIGHTS_") == 0 && accessor.type == TINYGLTF_TYPE_VEC4)
        return Kind::kWeights;
    return Kind::kNone;
}

// Each element padded to 4 bytes, as vertex attributes must be.
struct Packed {
    std::vector<unsigned char> bytes;
    size_t stride = 0;
};

void put16(Packed& packed, size_t at, uint16_t value) {
    std::memcpy(&packed.bytes[at], &value, 2);
}

// Signed shorts: 8-bit normals showed in renders of levels close to their
// source. A tangent's w (its handedness, +1 or -1) is exact.
Packed pack_directions(const std::vector<float>& values, size_t components) {
    Packed packed;
    packed.stride = 8;
    // Three shorts take 6 of the 8 bytes and four take all 8, so one stride serves normals and
    // tangents; the zero fill covers the padding.
    packed.bytes.assign(values.size() / components * 8, 0);
    for (size_t e = 0; e < values.size() / components; ++e)
        for (size_t c = 0; c < components; ++c) {
            // Without the clamp, a component slightly past 1 would change sign: 1.0001 scales to
            // 32770, which wraps to -32766 as a signed short.
            float v = std::max(-1.0f, std::min(1.0f, values[e * components + c]));
            put16(packed, e * 8 + c * 2, static_cast<uint16_t>(static_cast<int16_t>(std::lround(v * 32767.0f))));
        }
    return packed;
}

// Expects values already checked to lie in 0..1, as nothing is clamped here.
Packed pack_units(const std::vector<float>& values, size_t components) {
    Packed packed;
    // Rounds up to a multiple of 4: two components give 4 bytes, three give 8 (6 and padding),
    // four give 8.
    packed.stride = (components * 2 + 3) & ~size_t(3);
    packed.bytes.assign(values.size() / components * packed.stride, 0);
    for (size_t e = 0; e < values.size() / components; ++e)
        for (size_t c = 0; c < components; ++c)
            put16(packed, e * packed.stride + c * 2,
                  static_cast<uint16_t>(std::lround(values[e * components + c] * 65535.0f)));
    return packed;
}

// Weights rounded down, and what rounding took given back to the largest,
// so that every vertex's weights still sum to 65535 (glTF asks for 1).
Packed pack_weights(const std::vector<float>& values) {
    Packed packed;
    packed.stride = 8;
    packed.bytes.assign(values.size() / 4 * 8, 0);
    for (size_t e = 0; e < values.size() / 4; ++e) {
        const float* w = &values[e * 4];
        double sum = static_cast<double>(w[0]) + w[1] + w[2] + w[3];
        uint16_t q[4];
        long total = 0;
        size_t largest = 0;
        for (size_t c = 0; c < 4; ++c) {
            // Dividing by the sum also normalizes weights that did not add up to 1; a vertex whose
            // weights are all zero stays all zero.
            double share = sum > 0.0 ? std::max(0.0f, w[c]) / sum : 0.0;
            q[c] = static_cast<uint16_t>(std::floor(share * 65535.0));
            total += q[c];
            if (w[c] > w[largest])
                largest = c;
        }
        // Weights 0.5, 0.25, 0.25, 0 round down to 32767, 16383, 16383, 0, which total 65533; the
        // missing 2 go to the first, making it 32769. Among equal weights the first counts as
        // largest.
        if (sum > 0.0)
            q[largest] = static_cast<uint16_t>(q[largest] + (65535 - total));
        for (size_t c = 0; c < 4; ++c)
            put16(packed, e * 8 + c * 2, q[c]);
    }
    return packed;
}

// One value outside the range, such as a tiling texture coordinate of 1.5, keeps the whole
// accessor as floats. NaN fails both comparisons and does the same.
bool within_unit(const std::vector<float>& values) {
    return std::all_of(values.begin(), values.end(), [](float v) { return v >= 0.0f && v <= 1.0f; });
}

// The quantized copy of accessor index as semantic; -1 where it stays.
int quantized_accessor(tinygltf::Model& model, int index, Kind kind, bool& directions) {
    DenseAccessor dense;
    if (!read_dense(model, index, dense).empty())
        return -1;
    // A copy, so count and type carry over while the source accessor stays unchanged.
    tinygltf::Accessor accessor = model.accessors[static_cast<size_t>(index)];
    std::vector<float> values = dense_as_floats(accessor, dense);
    size_t components = component_count(accessor.type);
    Packed packed;
    switch (kind) {
    case Kind::kDirection:
        packed = pack_directions(values, components);
        accessor.componentType = TINYGLTF_COMPONENT_TYPE_SHORT;
        directions = true;
        break;
    case Kind::kUnit:
        // Refusing here, before anything is appended, leaves the model untouched.
        if (!within_unit(values))
            return -1;
        packed = pack_units(values, components);
        accessor.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT;
        break;
    case Kind::kWeights:
        packed = pack_weights(values);
        accessor.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT;
        break;
    case Kind::kNone:
        return -1;
    }
    accessor.normalized = true;
    accessor.byteOffset = 0;
    // Bounds of normalized integers would be in their own units; none are
    // required for these attributes.
    accessor.minValues.clear();
    accessor.maxValues.clear();
    accessor.bufferView = add_buffer_view(model, 0, packed.bytes, packed.stride, TINYGLTF_TARGET_ARRAY_BUFFER);
    model.accessors.push_back(accessor);
    return static_cast<int>(model.accessors.size() - 1);
}

}  // namespace

void quantize_attributes(tinygltf::Model& model) {
    if (model.buffers.empty())
        return;
    // Keyed by kind as well as accessor, because one accessor used under two semantics may need
    // two encodings. A refusal is remembered as -1, so it is not tried again.
    std::map<std::pair<int, Kind>, int> made;
    bool directions = false;
    for (tinygltf::Mesh& mesh : model.meshes)
        for (tinygltf::Primitive& primitive : mesh.primitives)
            for (auto& attribute : primitive.attributes) {
                int index = attribute.second;
                if (index < 0 || static_cast<size_t>(index) >= model.accessors.size())
                    continue;
                Kind kind = kind_of(attribute.first, model.accessors[static_cast<size_t>(index)]);
                // Weights over several sets sum to 1 together: left as they are.
                if (kind == Kind::kWeights && primitive.attributes.count("WEIGHTS_1"))
                    continue;
                if (kind == Kind::kNone)
                    continue;
                auto known = made.find({index, kind});
                int quantized = known != made.end() ? known->second : quantized_accessor(model, index, kind, directions);
                made[{index, kind}] = quantized;
                if (quantized >= 0)
                    attribute.second = quantized;
            }
    repack_buffers(model);
    // Only signed short normals and tangents need the extension; the search keeps a name already
    // listed from being added twice.
    if (directions) {
        for (std::vector<std::string>* names : {&model.extensionsUsed, &model.extensionsRequired})
            if (std::find(names->begin(), names->end(), kQuantization) == names->end())
                names->push_back(kQuantization);
    }
}

}  // namespace qelt_mesh

// Reading a glTF file with tinygltf and building a request per mesh.
#include <algorithm>
#include <exception>

#include "mesh/gltf_source.h"
#include "mesh/read_file.h"
#include "mesh/skin_channels.h"

namespace qelt_mesh {

namespace {

// The most request attributes skinning may add; past this, light joints
// share channels (see skin_channels).
constexpr size_t kMaxSkinChannels = 16;

// Extensions whose data lives where this front end cannot follow it:
// compressed buffers, or accessors referred to from outside meshes, skins
// and animations.
const char* const kUnsupportedExtensions[] = {
    "KHR_draco_mesh_compression",
    "EXT_meshopt_compression",
    "KHR_meshopt_compression",
    "EXT_mesh_gpu_instancing",
};

// Images are carried over as they are: never decoded, and never written
// anew. An image held in a data URI keeps its bytes here until it is
// written into the buffer (tinygltf keeps no URI for it).
bool keep_image_bytes(tinygltf::Image* image, const int, std::string*, std::string*, int, int,
                      const unsigned char* bytes, int size, void*) {
    if (image->uri.empty() && image->bufferView < 0 && size > 0)
        image->image.assign(bytes, bytes + size);
    return true;
}

// A primitive's data for the request, per original vertex.
struct PrimitiveData {
    std::vector<float> positions;
    std::vector<float> normals;                 // empty when it has none
    std::vector<std::vector<float>> texcoords;  // per set; empty when absent
    SkinInfluences skin;                        // slots 0 when unskinned
    std::vector<uint32_t> triangles;            // as a triangle list
};

std::string primitive_name(const tinygltf::Model& model, size_t mesh, size_t primitive) {
    const std::string& name = model.meshes[mesh].name;
    std::string label = name.empty() ? "mesh " + std::to_string(mesh) : "mesh '" + name + "'";
    return label + ", primitive " + std::to_string(primitive);
}

bool is_triangles(int mode) {
    return mode == -1 || mode == TINYGLTF_MODE_TRIANGLES || mode == TINYGLTF_MODE_TRIANGLE_STRIP ||
           mode == TINYGLTF_MODE_TRIANGLE_FAN;
}

std::vector<uint32_t> as_triangle_list(int mode, const std::vector<uint32_t>& indices) {
    if (mode != TINYGLTF_MODE_TRIANGLE_STRIP && mode != TINYGLTF_MODE_TRIANGLE_FAN) {
        std::vector<uint32_t> list = indices;
        list.resize(list.size() / 3 * 3);
        return list;
    }
    std::vector<uint32_t> list;
    for (size_t i = 0; i + 2 < indices.size(); ++i) {
        if (mode == TINYGLTF_MODE_TRIANGLE_FAN)
            list.insert(list.end(), {indices[i + 1], indices[i + 2], indices[0]});
        else if (i % 2 == 0)
            list.insert(list.end(), {indices[i], indices[i + 1], indices[i + 2]});
        else
            list.insert(list.end(), {indices[i], indices[i + 2], indices[i + 1]});
    }
    return list;
}

// Reads a float attribute of the expected element type, or leaves values
// empty when the primitive does not have it.
std::string read_floats(const GltfSource& source, const tinygltf::Primitive& primitive, const std::string& name,
                        int type, std::vector<float>& values) {
    auto found = primitive.attributes.find(name);
    if (found == primitive.attributes.end())
        return "";
    const tinygltf::Accessor& accessor = source.model.accessors[static_cast<size_t>(found->second)];
    if (accessor.type != type)
        return "its " + name + " has the wrong element type";
    values = dense_as_floats(accessor, source.dense.at(found->second));
    for (float value : values)
        if (!qelt::is_finite_f32(value))
            return "its " + name + " has a value that is not finite";
    return "";
}

std::string read_skin(const GltfSource& source, const tinygltf::Primitive& primitive, SkinInfluences& skin) {
    for (int set = 0;; ++set) {
        auto joints = primitive.attributes.find("JOINTS_" + std::to_string(set));
        auto weights = primitive.attributes.find("WEIGHTS_" + std::to_string(set));
        if (joints == primitive.attributes.end() || weights == primitive.attributes.end())
            return "";
        const tinygltf::Accessor& joint_accessor = source.model.accessors[static_cast<size_t>(joints->second)];
        const tinygltf::Accessor& weight_accessor = source.model.accessors[static_cast<size_t>(weights->second)];
        if (joint_accessor.type != TINYGLTF_TYPE_VEC4 || weight_accessor.type != TINYGLTF_TYPE_VEC4)
            return "its skin attributes are not 4-vectors";
        std::vector<uint32_t> joint_values = dense_as_uints(joint_accessor, source.dense.at(joints->second));
        std::vector<float> weight_values = dense_as_floats(weight_accessor, source.dense.at(weights->second));
        size_t vertices = joint_accessor.count;
        // Sets are interleaved into slots per vertex, 4 more per set.
        SkinInfluences merged;
        merged.slots = skin.slots + 4;
        for (size_t v = 0; v < vertices; ++v) {
            for (size_t s = 0; s < skin.slots; ++s) {
                merged.joints.push_back(skin.joints[v * skin.slots + s]);
                merged.weights.push_back(skin.weights[v * skin.slots + s]);
            }
            for (size_t s = 0; s < 4; ++s) {
                merged.joints.push_back(joint_values[4 * v + s]);
                merged.weights.push_back(weight_values[4 * v + s]);
            }
        }
        skin = std::move(merged);
    }
}

// Reads and checks every accessor of a triangle primitive and gathers its
// request data.
std::string read_primitive(GltfSource& source, const tinygltf::Primitive& primitive, PrimitiveData& data) {
    const tinygltf::Model& model = source.model;
    auto position = primitive.attributes.find("POSITION");
    if (position == primitive.attributes.end())
        return "it has no POSITION";
    std::vector<int> accessors;
    for (const auto& attribute : primitive.attributes)
        accessors.push_back(attribute.second);
    for (const auto& target : primitive.targets)
        for (const auto& attribute : target)
            accessors.push_back(attribute.second);
    size_t vertex_count = 0;
    for (int index : accessors) {
        if (!source.dense.count(index)) {
            std::string fault = read_dense(model, index, source.dense[index]);
            if (!fault.empty())
                return fault;
        }
    }
    vertex_count = source.dense.at(position->second).count;
    for (int index : accessors)
        if (source.dense.at(index).count != vertex_count)
            return "its attributes differ in count";

    std::vector<uint32_t> indices;
    if (primitive.indices >= 0) {
        DenseAccessor dense;
        std::string fault = read_dense(model, primitive.indices, dense);
        if (!fault.empty())
            return fault;
        const tinygltf::Accessor& accessor = model.accessors[static_cast<size_t>(primitive.indices)];
        if (accessor.type != TINYGLTF_TYPE_SCALAR)
            return "its indices are not scalars";
        indices = dense_as_uints(accessor, dense);
        for (uint32_t index : indices)
            if (index >= vertex_count)
                return "an index is past its " + std::to_string(vertex_count) + " vertices";
    } else {
        for (size_t v = 0; v < vertex_count; ++v)
            indices.push_back(static_cast<uint32_t>(v));
    }
    data.triangles = as_triangle_list(primitive.mode, indices);

    std::string fault = read_floats(source, primitive, "POSITION", TINYGLTF_TYPE_VEC3, data.positions);
    if (fault.empty())
        fault = read_floats(source, primitive, "NORMAL", TINYGLTF_TYPE_VEC3, data.normals);
    for (int set = 0; fault.empty() && primitive.attributes.count("TEXCOORD_" + std::to_string(set)); ++set) {
        data.texcoords.emplace_back();
        fault = read_floats(source, primitive, "TEXCOORD_" + std::to_string(set), TINYGLTF_TYPE_VEC2,
                            data.texcoords.back());
    }
    return fault.empty() ? read_skin(source, primitive, data.skin) : fault;
}

// The attribute rows of one mesh, in the order normal, texture coordinate
// sets, skin channels; each present in some primitive and weighted above 0.
void add_attributes(const std::vector<PrimitiveData>& data, const GltfPart& part, const AttributeWeights& weights,
                    qelt::LodRequest& request) {
    bool use_normal = false, use_skin = false;
    size_t texcoord_sets = 0;
    for (const PrimitiveData& d : data) {
        use_normal = use_normal || (!d.normals.empty() && weights.normal > 0.0f);
        use_skin = use_skin || (d.skin.slots > 0 && weights.skin > 0.0f);
        if (weights.uv > 0.0f)
            texcoord_sets = std::max(texcoord_sets, d.texcoords.size());
    }
    size_t budget = qelt::kMaxAttributeCount - (use_normal ? 3 : 0);
    texcoord_sets = std::min(texcoord_sets, budget / 2);
    budget -= 2 * texcoord_sets;

    // Skin channels rank joints over the whole mesh.
    SkinInfluences skin;
    size_t skin_channel_count = 0;
    std::vector<float> skin_values;
    if (use_skin) {
        for (const PrimitiveData& d : data)
            skin.slots = std::max(skin.slots, d.skin.slots);
        for (size_t s = 0; s < part.slots.size(); ++s) {
            const SkinInfluences& own = data[s].skin;
            for (uint32_t vertex : part.slots[s].vertices) {
                for (size_t k = 0; k < skin.slots; ++k) {
                    bool has = k < own.slots;
                    skin.joints.push_back(has ? own.joints[vertex * own.slots + k] : 0);
                    skin.weights.push_back(has ? own.weights[vertex * own.slots + k] : 0.0f);
                }
            }
        }
        skin_values = skin_channels(skin, std::min(budget, kMaxSkinChannels), skin_channel_count);
    }

    if (use_normal)
        request.attribute_weights.insert(request.attribute_weights.end(), 3, weights.normal);
    request.attribute_weights.insert(request.attribute_weights.end(), 2 * texcoord_sets, weights.uv);
    request.attribute_weights.insert(request.attribute_weights.end(), skin_channel_count, weights.skin);
    // The tool needs one attribute with a weight above 0; a constant one
    // adds no error, so the simplification goes by geometry alone.
    bool constant = request.attribute_weights.empty();
    if (constant)
        request.attribute_weights.push_back(1.0f);

    size_t row = 0;
    for (size_t s = 0; s < part.slots.size(); ++s) {
        const PrimitiveData& d = data[s];
        for (uint32_t vertex : part.slots[s].vertices) {
            if (use_normal) {
                for (size_t axis = 0; axis < 3; ++axis)
                    request.attributes.push_back(d.normals.empty() ? 0.0f : d.normals[3 * vertex + axis]);
            }
            for (size_t set = 0; set < texcoord_sets; ++set) {
                for (size_t axis = 0; axis < 2; ++axis)
                    request.attributes.push_back(set < d.texcoords.size() ? d.texcoords[set][2 * vertex + axis]
                                                                          : 0.0f);
            }
            for (size_t c = 0; c < skin_channel_count; ++c)
                request.attributes.push_back(skin_values[row * skin_channel_count + c]);
            if (constant)
                request.attributes.push_back(0.0f);
            ++row;
        }
    }
}

std::string read_mesh(GltfSource& source, size_t mesh_index, const AttributeWeights& weights, GltfPart& part,
                      MeshPart& mesh_part) {
    const tinygltf::Mesh& mesh = source.model.meshes[mesh_index];
    std::vector<PrimitiveData> data;
    qelt::LodRequest& request = mesh_part.request;
    for (size_t p = 0; p < mesh.primitives.size(); ++p) {
        const tinygltf::Primitive& primitive = mesh.primitives[p];
        if (!is_triangles(primitive.mode))
            continue;
        PrimitiveData primitive_data;
        std::string fault = read_primitive(source, primitive, primitive_data);
        if (!fault.empty())
            return primitive_name(source.model, mesh_index, p) + ": " + fault;
        if (primitive_data.triangles.empty())
            continue;
        GltfSlot slot;
        slot.primitive = p;
        slot.first = static_cast<uint32_t>(request.positions.size() / 3);
        slot.vertices = primitive_data.triangles;
        std::sort(slot.vertices.begin(), slot.vertices.end());
        slot.vertices.erase(std::unique(slot.vertices.begin(), slot.vertices.end()), slot.vertices.end());
        for (uint32_t vertex : slot.vertices) {
            request.positions.insert(request.positions.end(), &primitive_data.positions[3 * vertex],
                                     &primitive_data.positions[3 * vertex] + 3);
            part.slot_of_vertex.push_back(static_cast<uint32_t>(part.slots.size()));
        }
        for (uint32_t vertex : primitive_data.triangles) {
            size_t rank = static_cast<size_t>(
                std::lower_bound(slot.vertices.begin(), slot.vertices.end(), vertex) - slot.vertices.begin());
            request.indices.push_back(slot.first + static_cast<uint32_t>(rank));
        }
        part.slots.push_back(std::move(slot));
        data.push_back(std::move(primitive_data));
    }
    part.mesh = mesh_index;
    mesh_part.label = mesh.name.empty() ? "mesh " + std::to_string(mesh_index) : "mesh '" + mesh.name + "'";
    if (part.slots.empty())
        return "";
    add_attributes(data, part, weights, request);
    finish_part(mesh_part);
    return "";
}

std::string first_line(const std::string& text, const char* otherwise) {
    std::string line = text.substr(0, text.find('\n'));
    return line.empty() ? otherwise : line;
}

}  // namespace

std::string read_gltf(const std::string& path, bool binary, const AttributeWeights& weights, GltfSource& source,
                      std::vector<MeshPart>& parts) {
    std::string bytes;
    std::string fault = read_file(path, bytes);
    if (!fault.empty())
        return fault;
    source.binary = binary;
    source.directory = directory_of(path);
    tinygltf::TinyGLTF loader;
    loader.SetImageLoader(keep_image_bytes, nullptr);
    std::string errors, warnings;
    bool loaded = false;
    try {
        const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
        unsigned int size = static_cast<unsigned int>(std::min<size_t>(bytes.size(), UINT32_MAX));
        loaded = binary ? loader.LoadBinaryFromMemory(&source.model, &errors, &warnings, data, size,
                                                      source.directory)
                        : loader.LoadASCIIFromString(&source.model, &errors, &warnings, bytes.data(), size,
                                                     source.directory);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        errors = e.what();
    }
    if (!loaded)
        return first_line(errors, binary ? "not a readable glTF binary file" : "not a readable glTF file");
    for (const std::string& used : source.model.extensionsUsed)
        for (const char* unsupported : kUnsupportedExtensions)
            if (used == unsupported)
                return "the file uses the glTF extension " + used + ", which is not supported";
    fault = check_references(source.model);
    if (!fault.empty())
        return fault;
    for (size_t m = 0; m < source.model.meshes.size(); ++m) {
        GltfPart part;
        MeshPart mesh_part;
        fault = read_mesh(source, m, weights, part, mesh_part);
        if (!fault.empty())
            return fault;
        if (part.slots.empty())
            continue;
        source.parts.push_back(std::move(part));
        parts.push_back(std::move(mesh_part));
    }
    if (parts.empty())
        return "the file has no triangles";
    return "";
}

}  // namespace qelt_mesh

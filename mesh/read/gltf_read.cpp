// Reading a glTF file with tinygltf into a mesh model.
#include <algorithm>
#include <exception>

#include "formats/gltf_elements.h"
#include "mesh/read/gltf_read.h"
#include "mesh/read/gltf_accessor.h"
#include "mesh/read/gltf_limits.h"
#include "formats/gltf_uris.h"
#include "formats/uri.h"
#include "formats/glb.h"
#include "formats/json_depth.h"
#include "mesh/read/loader_file_access.h"
#include "protocol/lod_format.h"

namespace qelt_mesh {

namespace {

// What the attribute accessors of all primitives may take together.
constexpr size_t kMaxDenseTotalBytes = size_t(1) << 30;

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

std::string mesh_label(const tinygltf::Model& model, size_t mesh) {
    const std::string& name = model.meshes[mesh].name;
    return name.empty() ? "mesh " + std::to_string(mesh) : "mesh '" + name + "'";
}

std::string primitive_name(const tinygltf::Model& model, size_t mesh, size_t primitive) {
    return mesh_label(model, mesh) + ", primitive " + std::to_string(primitive);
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
std::string read_floats(const GltfLayout& layout, const tinygltf::Primitive& primitive, const std::string& name,
                        int type, std::vector<float>& values) {
    auto found = primitive.attributes.find(name);
    if (found == primitive.attributes.end())
        return "";
    const tinygltf::Accessor& accessor = layout.model.accessors[static_cast<size_t>(found->second)];
    if (accessor.type != type)
        return "its " + name + " has the wrong element type";
    values = dense_as_floats(accessor, layout.dense.at(found->second));
    for (float value : values)
        if (!qelt::is_finite_f32(value))
            return "its " + name + " has a value that is not finite";
    return "";
}

std::string read_skin(const GltfLayout& layout, const tinygltf::Primitive& primitive, SkinInfluences& skin) {
    for (int set = 0;; ++set) {
        auto joints = primitive.attributes.find("JOINTS_" + std::to_string(set));
        auto weights = primitive.attributes.find("WEIGHTS_" + std::to_string(set));
        if (joints == primitive.attributes.end() || weights == primitive.attributes.end())
            return "";
        const tinygltf::Accessor& joint_accessor = layout.model.accessors[static_cast<size_t>(joints->second)];
        const tinygltf::Accessor& weight_accessor = layout.model.accessors[static_cast<size_t>(weights->second)];
        if (joint_accessor.type != TINYGLTF_TYPE_VEC4 || weight_accessor.type != TINYGLTF_TYPE_VEC4)
            return "its skin attributes are not 4-vectors";
        std::vector<uint32_t> joint_values = dense_as_uints(joint_accessor, layout.dense.at(joints->second));
        std::vector<float> weight_values = dense_as_floats(weight_accessor, layout.dense.at(weights->second));
        for (float value : weight_values)
            if (!qelt::is_finite_f32(value))
                return "its WEIGHTS_" + std::to_string(set) + " has a value that is not finite";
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

// The first color set as RGBA, when it is one the model can hold; colors
// are carried over byte for byte either way, so an odd one is no fault.
void read_colors(const GltfLayout& layout, const tinygltf::Primitive& primitive, std::vector<float>& colors) {
    auto found = primitive.attributes.find("COLOR_0");
    if (found == primitive.attributes.end())
        return;
    const tinygltf::Accessor& accessor = layout.model.accessors[static_cast<size_t>(found->second)];
    if (accessor.type != TINYGLTF_TYPE_VEC3 && accessor.type != TINYGLTF_TYPE_VEC4)
        return;
    size_t components = component_count(accessor.type);
    std::vector<float> values = dense_as_floats(accessor, layout.dense.at(found->second));
    for (size_t v = 0; v < values.size() / components; ++v) {
        colors.insert(colors.end(), &values[v * components], &values[v * components] + 3);
        colors.push_back(components == 4 ? values[v * components + 3] : 1.0f);
    }
}

// Reads and checks every accessor of a triangle primitive and fills its
// part.
std::string read_primitive(GltfLayout& layout, const tinygltf::Primitive& primitive, MeshPart& part) {
    const tinygltf::Model& model = layout.model;
    auto position = primitive.attributes.find("POSITION");
    if (position == primitive.attributes.end())
        return "it has no POSITION";
    // Shape first, then what only shades (see vertex_key_shading_size).
    std::vector<int> accessors, shading;
    auto shades = [](const std::string& name) { return name == "NORMAL" || name == "TANGENT"; };
    for (const auto& attribute : primitive.attributes)
        (shades(attribute.first) ? shading : accessors).push_back(attribute.second);
    for (const auto& target : primitive.targets)
        for (const auto& attribute : target)
            (shades(attribute.first) ? shading : accessors).push_back(attribute.second);
    size_t shape_accessors = accessors.size();
    accessors.insert(accessors.end(), shading.begin(), shading.end());
    // Counts are checked as declared, before anything is read for them.
    size_t vertex_count = model.accessors[static_cast<size_t>(position->second)].count;
    for (int index : accessors)
        if (model.accessors[static_cast<size_t>(index)].count != vertex_count)
            return "its attributes differ in count";
    for (int index : accessors) {
        if (layout.dense.count(index))
            continue;
        const tinygltf::Accessor& accessor = model.accessors[static_cast<size_t>(index)];
        size_t size = element_size(accessor.componentType, accessor.type);
        if (size != 0 && accessor.count > (kMaxDenseTotalBytes - layout.dense_bytes) / size)
            return "its attributes take more than " + std::to_string(kMaxDenseTotalBytes >> 20) + " MiB";
        std::string fault = read_dense(model, index, layout.dense[index]);
        if (!fault.empty())
            return fault;
        layout.dense_bytes += layout.dense[index].bytes.size();
    }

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
    part.indices = as_triangle_list(primitive.mode, indices);

    std::string fault = read_floats(layout, primitive, "POSITION", TINYGLTF_TYPE_VEC3, part.positions);
    if (fault.empty())
        fault = read_floats(layout, primitive, "NORMAL", TINYGLTF_TYPE_VEC3, part.normals);
    for (int set = 0; fault.empty() && primitive.attributes.count("TEXCOORD_" + std::to_string(set)); ++set) {
        part.texcoords.emplace_back();
        fault = read_floats(layout, primitive, "TEXCOORD_" + std::to_string(set), TINYGLTF_TYPE_VEC2,
                            part.texcoords.back());
    }
    if (!fault.empty())
        return fault;
    read_colors(layout, primitive, part.colors);
    // Every element a level copies, so that only vertices that agree in all
    // of them (morph targets too) count as the same.
    for (size_t a = 0; a < accessors.size(); ++a) {
        size_t size = layout.dense.at(accessors[a]).element_size;
        part.vertex_key_size += size;
        if (a >= shape_accessors)
            part.vertex_key_shading_size += size;
    }
    part.vertex_keys.reserve(vertex_count * part.vertex_key_size);
    for (size_t v = 0; v < vertex_count; ++v) {
        for (int index : accessors) {
            const DenseAccessor& dense = layout.dense.at(index);
            const unsigned char* element = &dense.bytes[v * dense.element_size];
            part.vertex_keys.insert(part.vertex_keys.end(), element, element + dense.element_size);
        }
    }
    return read_skin(layout, primitive, part.skin);
}

// The skins of the nodes that draw each mesh.
void read_mesh_skins(const tinygltf::Model& file, MeshModel& model) {
    model.mesh_skins.assign(file.meshes.size(), {});
    model.mesh_uses.assign(file.meshes.size(), 0);
    for (const tinygltf::Node& node : file.nodes) {
        if (node.mesh >= 0 && static_cast<size_t>(node.mesh) < file.meshes.size())
            ++model.mesh_uses[static_cast<size_t>(node.mesh)];
        if (node.mesh < 0 || node.skin < 0 || static_cast<size_t>(node.mesh) >= file.meshes.size())
            continue;
        std::vector<size_t>& skins = model.mesh_skins[static_cast<size_t>(node.mesh)];
        if (std::find(skins.begin(), skins.end(), static_cast<size_t>(node.skin)) == skins.end())
            skins.push_back(static_cast<size_t>(node.skin));
    }
}

// Adds a part per triangle primitive of the mesh that has triangles.
std::string read_mesh(GltfLayout& layout, size_t mesh_index, MeshModel& model) {
    const tinygltf::Mesh& mesh = layout.model.meshes[mesh_index];
    for (size_t p = 0; p < mesh.primitives.size(); ++p) {
        const tinygltf::Primitive& primitive = mesh.primitives[p];
        if (!is_triangles(primitive.mode))
            continue;
        MeshPart part;
        part.mesh = mesh_index;
        part.primitive = p;
        std::string fault = read_primitive(layout, primitive, part);
        if (!fault.empty())
            return primitive_name(layout.model, mesh_index, p) + ": " + fault;
        if (!part.indices.empty())
            model.parts.push_back(std::move(part));
    }
    return "";
}

std::string first_line(const std::string& text, const char* otherwise) {
    std::string line = text.substr(0, text.find('\n'));
    return line.empty() ? otherwise : line;
}

// Triangles a primitive of this mode makes from count indices or vertices.
size_t triangles_of(int mode, size_t count) {
    if (mode == TINYGLTF_MODE_TRIANGLE_STRIP || mode == TINYGLTF_MODE_TRIANGLE_FAN)
        return count >= 3 ? count - 2 : 0;
    return count / 3;
}

// The tool's limits, held against the counts each mesh's accessors declare
// before any of them is read: a file of a few bytes can declare billions of
// zero-filled elements. The wording matches build_requests' own check.
std::string check_declared_counts(const tinygltf::Model& model, size_t mesh_index) {
    const size_t max_triangles = qelt::kMaxIndexCount / 3;
    size_t vertices = 0, triangles = 0;
    for (const tinygltf::Primitive& primitive : model.meshes[mesh_index].primitives) {
        auto position = primitive.attributes.find("POSITION");
        if (!is_triangles(primitive.mode) || position == primitive.attributes.end())
            continue;
        size_t count = model.accessors[static_cast<size_t>(position->second)].count;
        size_t corners = primitive.indices >= 0 ? model.accessors[static_cast<size_t>(primitive.indices)].count : count;
        vertices += std::min(count, size_t(1) << 40);
        triangles += std::min(triangles_of(primitive.mode, corners), size_t(1) << 40);
    }
    if (triangles > max_triangles)
        return mesh_label(model, mesh_index) + " has " + std::to_string(triangles) +
               " triangles, more than the limit of " + std::to_string(max_triangles);
    if (vertices > qelt::kMaxVertexCount)
        return mesh_label(model, mesh_index) + " has " + std::to_string(vertices) +
               " vertices, more than the limit of " + std::to_string(qelt::kMaxVertexCount);
    return "";
}

// tinygltf's own words for a buffer it could not take, some of which name
// sizes or whole data URIs: put as the other refusals are, naming the
// buffer's URI as the file writes it.
std::string buffer_fault(const std::string& errors, const std::vector<GltfUri>& uris) {
    const std::string mismatch = "File size mismatch : ";
    if (errors.compare(0, mismatch.size(), mismatch) == 0) {
        std::string name = errors.substr(mismatch.size(), errors.find(", requestedBytes") - mismatch.size());
        for (const GltfUri& uri : uris) {
            std::string decoded;
            if (percent_decode(uri.uri, decoded) && decoded == name)
                return "buffer '" + quote_name(uri.uri) + "': its byteLength does not match the file";
        }
        return "a buffer's byteLength does not match its file";
    }
    if (errors.compare(0, 22, "Failed to decode 'uri'") == 0)
        return "a buffer's data URI cannot be decoded or does not match its byteLength";
    return "";
}

// Refuses JSON nested deeper than the parser can take and references
// outside the policy before parsing.
std::string check_before_parsing(const std::string& bytes, bool binary, const FileAccessPolicy& policy,
                                 std::vector<GltfUri>& uris) {
    const char* json = bytes.data();
    size_t json_size = bytes.size();
    size_t offset = 0;
    if (binary) {
        if (!glb_json_chunk(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), offset, json_size))
            return "";  // the loader says what is wrong with it
        json += offset;
    }
    if (json_too_deep(json, json_size, kMaxJsonDepth))
        return "its JSON nests deeper than " + std::to_string(kMaxJsonDepth) + " levels";
    // The parser cannot fail cleanly when memory runs out, so what its
    // tree and tinygltf's model would take is held to a limit first.
    if (parsed_json_bytes(json, json_size) > kMaxParsedJsonBytes)
        return "its JSON would take more than " + std::to_string(kMaxParsedJsonBytes >> 20) + " MiB once parsed";
    if (!list_gltf_uris(json, json_size, uris))
        return "";
    return check_gltf_uris(policy, uris);
}

}  // namespace

std::string read_gltf(const std::string& path, bool binary, const FileAccessPolicy& policy, MeshModel& model,
                      GltfLayout& layout) {
    std::string bytes;
    std::string fault = read_input(path, kDefaultMaxInputBytes, bytes);
    return fault.empty() ? read_gltf_bytes(bytes, binary, policy, model, layout) : fault;
}

std::string read_gltf_bytes(std::string& bytes, bool binary, const FileAccessPolicy& policy, MeshModel& model,
                            GltfLayout& layout) {
    std::vector<GltfUri> uris;
    std::string fault = check_before_parsing(bytes, binary, policy, uris);
    if (!fault.empty())
        return fault;
    layout.binary = binary;
    // No base folder: the callbacks take names relative to the input's
    // folder through the policy, and never from the working directory.
    const std::string directory;
    FileReads reads;
    reads.policy = &policy;
    GltfFileReads files{&reads, image_only_names(uris)};
    tinygltf::TinyGLTF loader;
    loader.SetImageLoader(keep_image_bytes, nullptr);
    loader.SetFsCallbacks(gltf_file_callbacks(files));
    std::string errors, warnings;
    bool loaded = false;
    try {
        const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
        unsigned int size = static_cast<unsigned int>(std::min<size_t>(bytes.size(), UINT32_MAX));
        loaded = binary ? loader.LoadBinaryFromMemory(&layout.model, &errors, &warnings, data, size, directory)
                        : loader.LoadASCIIFromString(&layout.model, &errors, &warnings, bytes.data(), size,
                                                     directory);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        errors = e.what();
    }
    bytes = std::string();
    // A file refused while loading fails the load when it is a buffer; an
    // image that has gone since it was checked is only a warning.
    if (!loaded && !reads.fault.empty())
        return reads.fault;
    if (!loaded) {
        fault = buffer_fault(errors, uris);
        return fault.empty() ? first_line(errors, binary ? "not a readable glTF binary file" : "not a readable glTF file")
                             : fault;
    }
    for (const std::string& used : layout.model.extensionsUsed)
        for (const char* unsupported : kUnsupportedExtensions)
            if (used == unsupported)
                return "the file uses the glTF extension " + used + ", which is not supported";
    fault = check_required_extensions(layout.model);
    if (fault.empty())
        fault = check_references(layout.model);
    if (fault.empty())
        fault = check_node_tree(layout.model);
    if (!fault.empty())
        return fault;
    for (size_t m = 0; m < layout.model.meshes.size(); ++m) {
        fault = check_declared_counts(layout.model, m);
        if (!fault.empty())
            return fault;
    }
    fault = check_built_size(layout.model);
    if (!fault.empty())
        return fault;
    for (size_t m = 0; m < layout.model.meshes.size(); ++m) {
        model.mesh_labels.push_back(mesh_label(layout.model, m));
        fault = read_mesh(layout, m, model);
        if (!fault.empty())
            return fault;
    }
    if (model.parts.empty())
        return "the file has no triangles";
    read_mesh_skins(layout.model, model);
    return "";
}

}  // namespace qelt_mesh

// Reading a glTF file with tinygltf into a mesh model.
#include <algorithm>
#include <exception>

#include "mesh/gltf_file.h"
#include "mesh/input_files.h"
#include "mesh/paths.h"
#include "protocol/lod_format.h"

namespace qelt_mesh {

namespace {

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
    // An image with a URI is carried over by that reference, and one in a buffer view already has
    // its bytes in the model's buffers, so only the remaining case needs a copy here.
    if (image->uri.empty() && image->bufferView < 0 && size > 0)
        image->image.assign(bytes, bytes + size);
    // Returning false would make tinygltf fail the whole load, so even an image with no bytes to
    // keep reports success.
    return true;
}

// An unnamed mesh falls back to its index, so a message can still point at it: "mesh 2" against
// "mesh 'Body'".
std::string mesh_label(const tinygltf::Model& model, size_t mesh) {
    const std::string& name = model.meshes[mesh].name;
    return name.empty() ? "mesh " + std::to_string(mesh) : "mesh '" + name + "'";
}

std::string primitive_name(const tinygltf::Model& model, size_t mesh, size_t primitive) {
    return mesh_label(model, mesh) + ", primitive " + std::to_string(primitive);
}

// A mode of -1 is tinygltf's value for one that was never set, and glTF's default mode is
// triangles. Points and lines give false, and read_mesh then passes them over.
bool is_triangles(int mode) {
    return mode == -1 || mode == TINYGLTF_MODE_TRIANGLES || mode == TINYGLTF_MODE_TRIANGLE_STRIP ||
           mode == TINYGLTF_MODE_TRIANGLE_FAN;
}

// Turns strips and fans into separate triangles, so that the rest of the model deals with one
// layout. Triangles that repeat a vertex, as strips often do, are kept.
std::vector<uint32_t> as_triangle_list(int mode, const std::vector<uint32_t>& indices) {
    if (mode != TINYGLTF_MODE_TRIANGLE_STRIP && mode != TINYGLTF_MODE_TRIANGLE_FAN) {
        std::vector<uint32_t> list = indices;
        // One or two indices left over at the end make no triangle and are dropped: 8 indices
        // become 6.
        list.resize(list.size() / 3 * 3);
        return list;
    }
    std::vector<uint32_t> list;
    // Every second triangle of a strip swaps its last two corners, so that all of them face the
    // same way: strip 0 1 2 3 gives (0,1,2) and (1,3,2). A fan 0 1 2 3 gives (1,2,0) and (2,3,0).
    // Writing the test as i + 2 < size, not i < size - 2, keeps fewer than two indices from
    // wrapping around.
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
    // The lookup with at() relies on read_primitive having put every attribute of the primitive
    // into layout.dense beforehand.
    values = dense_as_floats(accessor, layout.dense.at(found->second));
    for (float value : values)
        if (!qelt::is_finite_f32(value))
            return "its " + name + " has a value that is not finite";
    return "";
}

// Collects JOINTS_n and WEIGHTS_n from set 0 upwards and stops at the first n that lacks either
// one, so a set with only half of its pair is left out, as are any after it. A primitive without a
// skin leaves skin as it came and is no fault.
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
        // The joint count also serves for the weights, since read_primitive has already checked
        // that all attributes have the same count.
        size_t vertices = joint_accessor.count;
        // Sets are interleaved into slots per vertex, 4 more per set.
        SkinInfluences merged;
        // With two sets, slots goes from 0 to 4 to 8. Vertex 1 then starts at entry 8 and holds
        // its four influences from set 0 followed by its four from set 1. Adding a set moves every
        // later vertex along, so the arrays are rebuilt instead of appended to.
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
    // The model holds four components per vertex, so a VEC3 color gets an alpha of 1.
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
    // This list fixes the order of the elements within a vertex key: the attributes in name order,
    // then those of each morph target.
    std::vector<int> accessors;
    for (const auto& attribute : primitive.attributes)
        accessors.push_back(attribute.second);
    for (const auto& target : primitive.targets)
        for (const auto& attribute : target)
            accessors.push_back(attribute.second);
    // Accessors are often shared between primitives, so each is read once and kept in layout.dense
    // for later primitives and for writing a level.
    for (int index : accessors) {
        if (!layout.dense.count(index)) {
            std::string fault = read_dense(model, index, layout.dense[index]);
            if (!fault.empty())
                return fault;
        }
    }
    // The keys built further down index every accessor by the same vertex number, so a shorter one
    // would be read past its end. POSITION sets the count that the others must match.
    size_t vertex_count = layout.dense.at(position->second).count;
    for (int index : accessors)
        if (layout.dense.at(index).count != vertex_count)
            return "its attributes differ in count";

    std::vector<uint32_t> indices;
    if (primitive.indices >= 0) {
        // Indices stay out of layout.dense, which holds only vertex data that a level copies.
        DenseAccessor dense;
        std::string fault = read_dense(model, primitive.indices, dense);
        if (!fault.empty())
            return fault;
        const tinygltf::Accessor& accessor = model.accessors[static_cast<size_t>(primitive.indices)];
        if (accessor.type != TINYGLTF_TYPE_SCALAR)
            return "its indices are not scalars";
        indices = dense_as_uints(accessor, dense);
        // Checked before the triangles are built, so that every index in the part can be used on
        // the vertex arrays without another check. With no vertices, any index at all is a fault.
        for (uint32_t index : indices)
            if (index >= vertex_count)
                return "an index is past its " + std::to_string(vertex_count) + " vertices";
    } else {
        // Without an index accessor, glTF draws the vertices in order, which is the same as the
        // indices 0, 1, 2 and so on.
        for (size_t v = 0; v < vertex_count; ++v)
            indices.push_back(static_cast<uint32_t>(v));
    }
    part.indices = as_triangle_list(primitive.mode, indices);

    std::string fault = read_floats(layout, primitive, "POSITION", TINYGLTF_TYPE_VEC3, part.positions);
    if (fault.empty())
        fault = read_floats(layout, primitive, "NORMAL", TINYGLTF_TYPE_VEC3, part.normals);
    // Stops at the first missing set. With TEXCOORD_0 and TEXCOORD_2, only the first becomes
    // texcoords, while the other still counts in the vertex keys.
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
    for (int index : accessors)
        part.vertex_key_size += layout.dense.at(index).element_size;
    // The size is the same for all vertices: float POSITION, NORMAL and TEXCOORD_0 give 12 + 12 +
    // 8 = 32 bytes, so the key of vertex 3 starts at byte 96.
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
    // There is an entry for each mesh, left empty when no node draws it with a skin.
    model.mesh_skins.assign(file.meshes.size(), {});
    for (const tinygltf::Node& node : file.nodes) {
        if (node.mesh < 0 || node.skin < 0 || static_cast<size_t>(node.mesh) >= file.meshes.size())
            continue;
        std::vector<size_t>& skins = model.mesh_skins[static_cast<size_t>(node.mesh)];
        // Several nodes may draw a mesh with the same skin, which is listed once, in the order
        // first met.
        if (std::find(skins.begin(), skins.end(), static_cast<size_t>(node.skin)) == skins.end())
            skins.push_back(static_cast<size_t>(node.skin));
    }
}

// Adds a part per triangle primitive of the mesh that has triangles.
std::string read_mesh(GltfLayout& layout, size_t mesh_index, MeshModel& model) {
    const tinygltf::Mesh& mesh = layout.model.meshes[mesh_index];
    for (size_t p = 0; p < mesh.primitives.size(); ++p) {
        const tinygltf::Primitive& primitive = mesh.primitives[p];
        // Skipped before any of its accessors are read, so a fault in point or line data is not
        // reported here.
        if (!is_triangles(primitive.mode))
            continue;
        MeshPart part;
        // The mesh and primitive numbers are the only link from a part back to its place in the
        // file, since skipped primitives make part numbers differ from primitive numbers.
        part.mesh = mesh_index;
        part.primitive = p;
        std::string fault = read_primitive(layout, primitive, part);
        if (!fault.empty())
            return primitive_name(layout.model, mesh_index, p) + ": " + fault;
        // A primitive too short for one triangle gets no part, though its accessors have been
        // checked and stay in layout.dense.
        if (!part.indices.empty())
            model.parts.push_back(std::move(part));
    }
    return "";
}

// Loader messages can run over several lines, but a failure is reported as one. When the first
// line is empty, the given text stands in for it.
std::string first_line(const std::string& text, const char* otherwise) {
    std::string line = text.substr(0, text.find('\n'));
    return line.empty() ? otherwise : line;
}

}  // namespace

std::string read_gltf(const std::string& path, bool binary, MeshModel& model, GltfLayout& layout) {
    std::string bytes;
    std::string fault = read_input_file(path, bytes);
    if (!fault.empty())
        return fault;
    layout.binary = binary;
    // URIs in the file are relative to its own folder, so the loader needs it to find external
    // buffers.
    std::string directory = directory_of(path);
    tinygltf::TinyGLTF loader;
    // Both callbacks must be in place before loading, because tinygltf calls them while it parses.
    loader.SetImageLoader(keep_image_bytes, nullptr);
    loader.SetFsCallbacks(gltf_file_access());
    std::string errors, warnings;
    bool loaded = false;
    try {
        const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
        // The loader takes a 32-bit length. Clamping keeps a larger size from wrapping around to a
        // small one.
        unsigned int size = static_cast<unsigned int>(std::min<size_t>(bytes.size(), UINT32_MAX));
        loaded = binary ? loader.LoadBinaryFromMemory(&layout.model, &errors, &warnings, data, size, directory)
                        : loader.LoadASCIIFromString(&layout.model, &errors, &warnings, bytes.data(), size,
                                                     directory);
    } catch (const std::bad_alloc&) {
        // Running out of memory says nothing about the file, so it passes to the caller instead of
        // becoming a message about bad input. Other exceptions leave loaded false and are reported
        // like an ordinary load failure.
        throw;
    } catch (const std::exception& e) {
        errors = e.what();
    }
    if (!loaded)
        return first_line(errors, binary ? "not a readable glTF binary file" : "not a readable glTF file");
    for (const std::string& used : layout.model.extensionsUsed)
        for (const char* unsupported : kUnsupportedExtensions)
            if (used == unsupported)
                return "the file uses the glTF extension " + used + ", which is not supported";
    // Has to come before the meshes are read, since the code that follows indexes model.accessors
    // with the file's own numbers.
    fault = check_references(layout.model);
    if (!fault.empty())
        return fault;
    for (size_t m = 0; m < layout.model.meshes.size(); ++m) {
        // Every mesh gets a label, even one without triangles, so that labels line up with mesh
        // numbers.
        model.mesh_labels.push_back(mesh_label(layout.model, m));
        fault = read_mesh(layout, m, model);
        if (!fault.empty())
            return fault;
    }
    // Checked after all meshes, so a file that mixes lines or points with at least one triangle is
    // accepted.
    if (model.parts.empty())
        return "the file has no triangles";
    read_mesh_skins(layout.model, model);
    return "";
}

}  // namespace qelt_mesh

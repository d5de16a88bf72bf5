/*
 * Checks a SceneModel, then rewrites it as a glTF model with its geometry, matrices and animation
 * keys in buffer 0. The checks come first because later steps index arrays without testing;
 * materials, nodes, skins, meshes, bind matrices and animations follow in that order. Skinned
 * meshes move into their skin's bind space and hang on new root nodes, and the inverse bind
 * matrices are adjusted to match. The mesh pass records which node carries each scene node's morph
 * weights and how many there are, and the animation pass reads both.
 */
#include "scene_read/scene_to_gltf.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "formats/uri.h"
#include "formats/utf8.h"
#include "mesh/write/gltf_buffer.h"
#include "scene_read/scene_math.h"

namespace qelt_scene {

namespace {

// NaN and infinities fail; an empty list passes, so callers test sizes separately.
bool finite(const std::vector<float>& values) {
    return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

// Copies values in the machine's own byte order. glTF buffers are little-endian, so this counts on
// a little-endian machine.
template <typename T>
std::vector<unsigned char> as_bytes(const std::vector<T>& values) {
    std::vector<unsigned char> bytes(values.size() * sizeof(T));
    // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
    if (!bytes.empty())
        std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

// An accessor over a new buffer view of values, components per element.
int add_accessor(tinygltf::Model& model, const std::vector<unsigned char>& bytes, int component_type, int type,
                 size_t count, int target, bool bounds, const std::vector<float>* floats = nullptr) {
    tinygltf::Accessor accessor;
    accessor.bufferView = qelt_mesh::add_buffer_view(model, 0, bytes, 0, target);
    accessor.componentType = component_type;
    accessor.type = type;
    accessor.count = count;
    // Bounds are kept per component: 6 floats for 2 elements give 3 components, so floats 0 and 3
    // share the first bound. Starting from the infinities lets the first value replace both ends.
    if (bounds && floats && count > 0) {
        size_t components = floats->size() / count;
        accessor.minValues.assign(components, INFINITY);
        accessor.maxValues.assign(components, -INFINITY);
        for (size_t i = 0; i < floats->size(); ++i) {
            double value = (*floats)[i];
            accessor.minValues[i % components] = std::min(accessor.minValues[i % components], value);
            accessor.maxValues[i % components] = std::max(accessor.maxValues[i % components], value);
        }
    }
    model.accessors.push_back(accessor);
    return static_cast<int>(model.accessors.size() - 1);
}

// The floats are passed a second time beside their bytes because bounds cannot be taken from raw
// bytes. count is in elements, so 12 floats as VEC3 need a count of 4.
int add_floats(tinygltf::Model& model, const std::vector<float>& values, int type, size_t count, int target,
               bool bounds = false) {
    return add_accessor(model, as_bytes(values), TINYGLTF_COMPONENT_TYPE_FLOAT, type, count, target, bounds, &values);
}

// The influences of a mesh as JOINTS_n / WEIGHTS_n pairs: per vertex, one
// weight per joint (repeats summed), largest first, adding up to 1.
// Vertices with no weight follow extra_joint.
void add_influences(tinygltf::Model& model, const SceneMesh& mesh, uint32_t extra_joint, tinygltf::Primitive& primitive) {
    size_t vertices = mesh.positions.size() / 3;
    size_t slots = mesh.influence_slots;
    std::vector<std::vector<std::pair<float, uint32_t>>> per_vertex(vertices);
    // Starts at 1 so that a skinned primitive gets at least one JOINTS / WEIGHTS pair, even with
    // no vertices.
    size_t widest = 1;
    for (size_t v = 0; v < vertices; ++v) {
        auto& list = per_vertex[v];
        for (size_t s = 0; s < slots; ++s) {
            float weight = mesh.weights[v * slots + s];
            uint32_t joint = mesh.joints[v * slots + s];
            // Unused slots and negative weights drop out here. has_unweighted uses the same test,
            // and the two must agree: a vertex left empty here needs the extra joint that test
            // asks for.
            if (!(weight > 0.0f))
                continue;
            // glTF does not let a joint carry weight twice for one vertex. Joint 3 at 0.5, joint 3
            // at 0.25 and joint 7 at 0.25 become joint 3 at 0.75 and joint 7 at 0.25.
            auto same = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.second == joint; });
            if (same != list.end())
                same->first += weight;
            else
                list.emplace_back(weight, joint);
        }
        // Also keeps the division below defined: after this each list holds at least one positive
        // weight, so total is above zero.
        if (list.empty())
            list.emplace_back(1.0f, extra_joint);
        // Sorted after repeats are summed, since a sum can change the order. The stable sort keeps
        // equal weights in the order of their slots, so the output is repeatable.
        std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        float total = 0.0f;
        for (const auto& entry : list)
            total += entry.first;
        for (auto& entry : list)
            entry.first /= total;
        widest = std::max(widest, list.size());
    }
    // glTF holds four influences per attribute, so this rounds up: a widest vertex of 4 needs one
    // set, of 5 two. No influence is dropped.
    size_t sets = (widest + 3) / 4;
    for (size_t set = 0; set < sets; ++set) {
        // Vertices with fewer influences than the widest leave the rest of their slots at joint 0
        // and weight 0, which glTF reads as unused.
        std::vector<uint16_t> joints(4 * vertices, 0);
        std::vector<float> weights(4 * vertices, 0.0f);
        for (size_t v = 0; v < vertices; ++v)
            for (size_t s = 0; s < 4 && 4 * set + s < per_vertex[v].size(); ++s) {
                weights[4 * v + s] = per_vertex[v][4 * set + s].first;
                joints[4 * v + s] = static_cast<uint16_t>(per_vertex[v][4 * set + s].second);
            }
        std::string n = std::to_string(set);
        primitive.attributes["JOINTS_" + n] =
            add_accessor(model, as_bytes(joints), TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_VEC4,
                         vertices, TINYGLTF_TARGET_ARRAY_BUFFER, false);
        primitive.attributes["WEIGHTS_" + n] =
            add_floats(model, weights, TINYGLTF_TYPE_VEC4, vertices, TINYGLTF_TARGET_ARRAY_BUFFER);
    }
}

// Returns the first fault found, or an empty string. The vertex count comes from positions and the
// other arrays are measured against it; make_primitive and add_influences then read them without
// further tests. joints is 0 for a node without a skin, so a mesh with influences drawn by such a
// node is refused at its first influence.
std::string check_mesh(const SceneMesh& mesh, size_t materials, size_t joints) {
    size_t vertices = mesh.positions.size() / 3;
    if (mesh.positions.size() % 3 != 0 || !finite(mesh.positions))
        return "its positions are not finite 3-vectors";
    if (!mesh.normals.empty() && (mesh.normals.size() != 3 * vertices || !finite(mesh.normals)))
        return "its normals do not match its positions";
    for (const std::vector<float>& set : mesh.texcoords)
        if (set.size() != 2 * vertices || !finite(set))
            return "its texture coordinates do not match its positions";
    if (!mesh.colors.empty() && (mesh.colors.size() != 4 * vertices || !finite(mesh.colors)))
        return "its colours do not match its positions";
    if (mesh.indices.size() % 3 != 0)
        return "its triangle list is not whole triangles";
    // A mesh with no vertices thus passes only when it has no triangles either.
    for (uint32_t index : mesh.indices)
        if (index >= vertices)
            return "a triangle names a vertex past its " + std::to_string(vertices) + " vertices";
    if (mesh.material >= 0 && static_cast<size_t>(mesh.material) >= materials)
        return "it names a material past the file's materials";
    if (mesh.influence_slots > 0) {
        if (mesh.joints.size() != vertices * mesh.influence_slots || mesh.weights.size() != mesh.joints.size() ||
            !finite(mesh.weights))
            return "its influences do not match its positions";
        // Joints in slots of weight 0 are held to the same limit, so a reader must fill unused
        // slots with a valid number such as 0.
        for (uint32_t joint : mesh.joints)
            if (joint >= joints)
                return "an influence names a joint past its skin's " + std::to_string(joints) + " joints";
    }
    for (const SceneMorph& morph : mesh.morphs)
        if (morph.positions.size() != 3 * vertices || !finite(morph.positions) ||
            (!morph.normals.empty() && (morph.normals.size() != 3 * vertices || !finite(morph.normals))))
            return "its morph target '" + morph.name + "' does not match its positions";
    // Either a weight for each morph or none at all; scene_to_gltf copies them by index into a
    // list sized by the morphs.
    if (!mesh.morph_weights.empty() && (mesh.morph_weights.size() != mesh.morphs.size() || !finite(mesh.morph_weights)))
        return "its morph weights do not match its morph targets";
    return "";
}

// Whether some node is its own ancestor: each chain of parents is walked
// once, up to a node already known to reach a root.
bool has_parent_cycle(const SceneModel& scene) {
    // kOnPath marks nodes of the present walk, kRooted those of earlier walks that ended well. If
    // node 0's parent is 1 and node 1's parent is 0, the walk from 0 marks both, comes back to 0
    // while it is kOnPath, and reports the loop.
    enum State : unsigned char { kUnseen, kOnPath, kRooted };
    std::vector<State> state(scene.nodes.size(), kUnseen);
    for (size_t n = 0; n < scene.nodes.size(); ++n) {
        std::vector<size_t> path;
        int up = static_cast<int>(n);
        while (up >= 0 && state[static_cast<size_t>(up)] == kUnseen) {
            state[static_cast<size_t>(up)] = kOnPath;
            path.push_back(static_cast<size_t>(up));
            up = scene.nodes[static_cast<size_t>(up)].parent;
        }
        if (up >= 0 && state[static_cast<size_t>(up)] == kOnPath)
            return true;
        // The marks must change before the next walk, or a second child of the same parent would
        // meet kOnPath and be taken for a loop.
        for (size_t node : path)
            state[node] = kRooted;
    }
    return false;
}

// Proves the numbers that link nodes, meshes, skins and channels to be in range. Two things are
// left for later: a skeleton out of range is dropped in scene_to_gltf, and a channel whose value
// count is wrong is skipped in add_animations, so neither refuses the whole model.
std::string check_scene(const SceneModel& scene) {
    size_t nodes = scene.nodes.size();
    for (size_t n = 0; n < nodes; ++n) {
        const SceneNode& node = scene.nodes[n];
        // The count is cast to int because comparing -1 with an unsigned size would turn it into a
        // huge number and refuse each root.
        if (node.parent >= static_cast<int>(nodes) || node.parent < -1)
            return "node '" + node.name + "' has a parent past the nodes";
        for (int mesh : node.meshes)
            if (mesh < 0 || static_cast<size_t>(mesh) >= scene.meshes.size())
                return "node '" + node.name + "' draws a mesh past the meshes";
        if (node.skin < -1 || node.skin >= static_cast<int>(scene.skins.size()))
            return "node '" + node.name + "' has a skin past the skins";
        std::vector<float> trs(node.translation, node.translation + 3);
        trs.insert(trs.end(), node.rotation, node.rotation + 4);
        trs.insert(trs.end(), node.scale, node.scale + 3);
        if (!finite(trs))
            return "node '" + node.name + "' has a transform that is not finite";
    }
    // Must follow the parent range check, since the walk indexes by parent, and come before
    // global_matrices, which would not end on a loop.
    if (has_parent_cycle(scene))
        return "a node is its own ancestor";
    for (const SceneSkin& skin : scene.skins) {
        // 16 floats per joint: 3 joints need exactly 48.
        if (skin.joints.empty() || skin.inverse_binds.size() != 16 * skin.joints.size() || !finite(skin.inverse_binds))
            return "skin '" + skin.name + "' has no joints or bind matrices that do not match them";
        for (int joint : skin.joints)
            if (joint < 0 || static_cast<size_t>(joint) >= nodes)
                return "skin '" + skin.name + "' has a joint past the nodes";
    }
    for (const SceneAnimation& animation : scene.animations)
        for (const SceneChannel& channel : animation.channels)
            if (channel.node < 0 || static_cast<size_t>(channel.node) >= nodes || !finite(channel.times) ||
                !finite(channel.values))
                return "animation '" + animation.name + "' has a channel that is not whole";
    return "";
}

// The image a material's texture names, by reference or by its own bytes.
int add_image(tinygltf::Model& model, const SceneMaterial& material) {
    // Adds one image and one texture over it, and returns the texture's index, which is what a
    // material refers to. When a material has both a path and embedded bytes, the path wins.
    tinygltf::Image image;
    if (!material.base_color_texture.empty()) {
        std::string uri;
        size_t start = 0;
        // Each folder of the relative name is encoded, its slashes kept.
        for (size_t slash; (slash = material.base_color_texture.find('/', start)) != std::string::npos;
             start = slash + 1)
            uri += qelt_mesh::percent_encode_name(material.base_color_texture.substr(start, slash - start)) + "/";
        // The piece after the last slash, or the whole name when it has none: "a/b/c.png" is
        // encoded as "a", "b" and "c.png". Encoding it whole could escape the slashes that
        // separate the folders.
        image.uri = uri + qelt_mesh::percent_encode_name(material.base_color_texture.substr(start));
    } else {
        image.image.assign(material.embedded_image.begin(), material.embedded_image.end());
        image.mimeType = material.embedded_mime_type;
    }
    image.name = material.name;
    model.images.push_back(image);
    size_t index = model.images.size() - 1;
    // An image without a URI holds its own bytes, and these go to buffer 0. The image is named by
    // its index, so it has to be in model.images before this call.
    if (image.uri.empty())
        qelt_mesh::move_image_bytes(model, index, 0);
    tinygltf::Texture texture;
    texture.source = static_cast<int>(index);
    model.textures.push_back(texture);
    return static_cast<int>(model.textures.size() - 1);
}

// One glTF material for each scene material, in the same order, so that a mesh's material index
// carries over unchanged.
void add_materials(const SceneModel& scene, tinygltf::Model& model) {
    for (const SceneMaterial& material : scene.materials) {
        tinygltf::Material out;
        out.name = material.name;
        out.pbrMetallicRoughness.baseColorFactor.assign(material.base_color, material.base_color + 4);
        // Character formats shade without metal: glTF's default of 1 would
        // turn every surface to chrome.
        out.pbrMetallicRoughness.metallicFactor = 0.0;
        out.pbrMetallicRoughness.roughnessFactor = 1.0;
        out.doubleSided = material.double_sided;
        if (material.blend)
            out.alphaMode = "BLEND";
        // Embedded bytes count only together with a MIME type: glTF requires one for an image kept
        // in a buffer view. Otherwise the material is left with its plain colour.
        if (!material.base_color_texture.empty() ||
            (!material.embedded_image.empty() && !material.embedded_mime_type.empty()))
            out.pbrMetallicRoughness.baseColorTexture.index = add_image(model, material);
        model.materials.push_back(out);
    }
}

// Writes one mesh's arrays as accessors and ties them into a primitive. The mesh must have passed
// check_mesh. extra_joint matters only when skinned is true, and the values are written as given,
// so a skinned mesh has to be in bind space already.
tinygltf::Primitive make_primitive(tinygltf::Model& model, const SceneMesh& mesh, bool skinned, uint32_t extra_joint) {
    size_t vertices = mesh.positions.size() / 3;
    constexpr int kVertexTarget = TINYGLTF_TARGET_ARRAY_BUFFER;
    tinygltf::Primitive primitive;
    primitive.mode = TINYGLTF_MODE_TRIANGLES;
    primitive.material = mesh.material;
    // glTF requires minimum and maximum on POSITION, here and in the morph targets below; the
    // other vertex attributes go without.
    primitive.attributes["POSITION"] = add_floats(model, mesh.positions, TINYGLTF_TYPE_VEC3, vertices, kVertexTarget, true);
    if (!mesh.normals.empty())
        primitive.attributes["NORMAL"] = add_floats(model, mesh.normals, TINYGLTF_TYPE_VEC3, vertices, kVertexTarget);
    for (size_t set = 0; set < mesh.texcoords.size(); ++set)
        primitive.attributes["TEXCOORD_" + std::to_string(set)] =
            add_floats(model, mesh.texcoords[set], TINYGLTF_TYPE_VEC2, vertices, kVertexTarget);
    if (!mesh.colors.empty())
        primitive.attributes["COLOR_0"] = add_floats(model, mesh.colors, TINYGLTF_TYPE_VEC4, vertices, kVertexTarget);
    if (skinned)
        add_influences(model, mesh, extra_joint, primitive);
    // A target is added for each morph, in order, even when it has no normals: the mesh's weights
    // and the animation keys count on one target per morph.
    for (const SceneMorph& morph : mesh.morphs) {
        std::map<std::string, int> target;
        target["POSITION"] = add_floats(model, morph.positions, TINYGLTF_TYPE_VEC3, vertices, kVertexTarget, true);
        // Normal differences need a base normal to be added to, so they are dropped when the mesh
        // has none.
        if (!morph.normals.empty() && !mesh.normals.empty())
            target["NORMAL"] = add_floats(model, morph.normals, TINYGLTF_TYPE_VEC3, vertices, kVertexTarget);
        primitive.targets.push_back(target);
    }
    primitive.indices = add_accessor(model, as_bytes(mesh.indices), TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT,
                                     TINYGLTF_TYPE_SCALAR, mesh.indices.size(), TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER,
                                     false);
    return primitive;
}

// A skinned mesh's values moved into the space of its skin's bind: bind
// applied to points, its inverse's transpose to normals.
SceneMesh in_bind_space(const SceneMesh& mesh, const Matrix& bind, const Matrix& inverse) {
    // Works on a copy: the scene is const, and another node or skin may draw the same mesh and
    // needs the file's own values.
    SceneMesh moved = mesh;
    for (size_t i = 0; i + 2 < moved.positions.size(); i += 3)
        transform_point(bind, &moved.positions[i]);
    for (size_t i = 0; i + 2 < moved.normals.size(); i += 3)
        transform_normal(inverse, &moved.normals[i], true);
    // A morph holds differences, so the translation cancels out: bind applied to p + d, less bind
    // applied to p, leaves just the linear part applied to d. Normal differences are not brought
    // to unit length, because their length is the amount of change.
    for (SceneMorph& morph : moved.morphs) {
        for (size_t i = 0; i + 2 < morph.positions.size(); i += 3)
            transform_direction(bind, &morph.positions[i]);
        for (size_t i = 0; i + 2 < morph.normals.size(); i += 3)
            transform_normal(inverse, &morph.normals[i], false);
    }
    return moved;
}

// Whether some vertex has no positive weight. With no influence slots this is true of any mesh
// that has vertices; a mesh without vertices gives false.
bool has_unweighted(const SceneMesh& mesh) {
    size_t slots = mesh.influence_slots, vertices = mesh.positions.size() / 3;
    for (size_t v = 0; v < vertices; ++v) {
        bool weighted = false;
        for (size_t s = 0; s < slots && !weighted; ++s)
            weighted = mesh.weights[v * slots + s] > 0.0f;
        if (!weighted)
            return true;
    }
    return false;
}

// Whether meshes can be primitives of one glTF mesh: they share their
// morph targets (one set of weights drives them all).
bool share_morphs(const SceneModel& scene, const std::vector<int>& meshes) {
    // meshes must not be empty; scene_to_gltf skips nodes that draw nothing before calling this.
    const SceneMesh& first = scene.meshes[static_cast<size_t>(meshes[0])];
    for (int m : meshes) {
        const SceneMesh& mesh = scene.meshes[static_cast<size_t>(m)];
        if (mesh.morphs.size() != first.morphs.size())
            return false;
        // Names are compared in order as well as number, because the glTF mesh records one list of
        // target names, taken from its first primitive.
        for (size_t t = 0; t < mesh.morphs.size(); ++t)
            if (mesh.morphs[t].name != first.morphs[t].name)
                return false;
    }
    return true;
}

// Keys in increasing time: a key at or before the one kept last is
// dropped, and rotations are made unit quaternions.
void clean_keys(const SceneChannel& channel, size_t width, std::vector<float>& times, std::vector<float>& values) {
    // Appends to times and values, which the caller passes empty. channel.values must hold width
    // values for each key, as add_animations checks beforehand.
    size_t keys = channel.times.size();
    for (size_t k = 0; k < keys; ++k) {
        // glTF wants strictly increasing times. Keys at 0, 0.1, 0.1, 0.05 and 0.2 are kept as 0,
        // 0.1 and 0.2, and of two keys at one time the first stays.
        if (!times.empty() && !(channel.times[k] > times.back()))
            continue;
        times.push_back(channel.times[k]);
        size_t first = values.size();
        values.insert(values.end(), channel.values.begin() + static_cast<long>(k * width),
                      channel.values.begin() + static_cast<long>((k + 1) * width));
        if (channel.path == ScenePath::kRotation) {
            float* q = &values[first];
            float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
            // A rotation too short to have a direction, or whose squares overflow, becomes the
            // identity; dividing by such a length would write values that are not a rotation.
            if (!(length > 1e-8f) || !std::isfinite(length)) {
                q[0] = q[1] = q[2] = 0.0f;
                q[3] = 1.0f;
            } else {
                for (int i = 0; i < 4; ++i)
                    q[i] /= length;
            }
        }
    }
}

// Needs the mesh pass to have run, which fills weights_node_of and morph_counts. Channels that do
// not fit are left out without a fault, and the rest of the animation is kept.
void add_animations(const SceneModel& scene, const std::vector<int>& node_of, const std::vector<int>& weights_node_of,
                    const std::vector<size_t>& morph_counts, tinygltf::Model& model) {
    for (const SceneAnimation& animation : scene.animations) {
        tinygltf::Animation out;
        out.name = animation.name;
        for (const SceneChannel& channel : animation.channels) {
            size_t node = static_cast<size_t>(channel.node);
            // Values per key. A weights key holds one value per morph: 3 morphs over 10 keys need
            // 30 values. A node that draws no morphs has a width of 0, which drops its weights
            // channels below.
            size_t width = channel.path == ScenePath::kRotation     ? 4
                           : channel.path == ScenePath::kWeights    ? morph_counts[node]
                                                                    : 3;
            // Guards clean_keys, which copies width values per key without looking at the size.
            // Since times is not empty, its first key is kept and the sampler is never empty.
            if (width == 0 || channel.times.empty() || channel.values.size() != channel.times.size() * width)
                continue;
            std::vector<float> times, values;
            clean_keys(channel, width, times, values);
            tinygltf::AnimationSampler sampler;
            // The times carry bounds because glTF requires minimum and maximum on a sampler's
            // input.
            sampler.input = add_floats(model, times, TINYGLTF_TYPE_SCALAR, times.size(), 0, true);
            // Weights are written as single scalars, so their count is keys times morphs, where a
            // vector path counts one element per key.
            sampler.output = add_floats(model, values, channel.path == ScenePath::kWeights ? TINYGLTF_TYPE_SCALAR
                                                       : width == 4                         ? TINYGLTF_TYPE_VEC4
                                                                                            : TINYGLTF_TYPE_VEC3,
                                        channel.path == ScenePath::kWeights ? values.size() : times.size(), 0);
            sampler.interpolation = channel.step ? "STEP" : "LINEAR";
            out.samplers.push_back(sampler);
            tinygltf::AnimationChannel target;
            target.sampler = static_cast<int>(out.samplers.size() - 1);
            // Movement stays on the scene's own node, while weights go to the node that holds the
            // glTF mesh. For a skinned mesh these differ.
            target.target_node = channel.path == ScenePath::kWeights ? weights_node_of[node] : node_of[node];
            target.target_path = channel.path == ScenePath::kTranslation ? "translation"
                                 : channel.path == ScenePath::kRotation  ? "rotation"
                                 : channel.path == ScenePath::kScale     ? "scale"
                                                                         : "weights";
            out.channels.push_back(target);
        }
        // glTF does not allow an animation without channels, so one whose channels were all
        // skipped is dropped.
        if (!out.channels.empty())
            model.animations.push_back(out);
    }
}

// Names come from files of any encoding; glTF's JSON is UTF-8.
void make_names_utf8(tinygltf::Model& model) {
    // Morph names are not reached here: they sit in a mesh's extras and are converted where those
    // are written.
    auto fix = [](auto& items) {
        for (auto& item : items)
            item.name = qelt_mesh::valid_utf8(item.name);
    };
    fix(model.nodes), fix(model.meshes), fix(model.materials), fix(model.skins), fix(model.animations);
    fix(model.images), fix(model.textures);
}

}  // namespace

// Returns an empty string or the first fault. The checks run before model is reset, so on a fault
// the caller's model is as it was.
std::string scene_to_gltf(const SceneModel& scene, tinygltf::Model& model) {
    std::string fault = check_scene(scene);
    if (!fault.empty())
        return fault;
    for (const SceneNode& node : scene.nodes) {
        // A mesh is checked once for each node that draws it, because the joint limit depends on
        // that node's skin. Meshes no node draws are neither checked nor written.
        size_t joints = node.skin >= 0 ? scene.skins[static_cast<size_t>(node.skin)].joints.size() : 0;
        for (int m : node.meshes) {
            const SceneMesh& mesh = scene.meshes[static_cast<size_t>(m)];
            fault = check_mesh(mesh, scene.materials.size(), joints);
            if (!fault.empty())
                return "mesh '" + mesh.name + "': " + fault;
        }
    }
    model = tinygltf::Model();
    model.asset.version = "2.0";
    model.asset.generator = "qelt-scene-read";
    // Buffer 0 has to exist before add_materials, which may move embedded images into it.
    model.buffers.emplace_back();
    add_materials(scene, model);

    // Scene nodes keep their numbers; nodes added for meshes that cannot
    // share one glTF mesh, and joints for unweighted vertices, come after.
    std::vector<int> node_of(scene.nodes.size());
    // Stays 0 for nodes that draw no morphs.
    std::vector<size_t> morph_counts(scene.nodes.size(), 0);
    // Where each scene node's morph weights are animated: the node that
    // draws its mesh.
    std::vector<int> weights_node_of(scene.nodes.size());
    std::vector<int> roots;  // nodes added at the root
    // Made in one go so that scene node n is glTF node n: parents, joints and skeletons then carry
    // over as plain numbers.
    model.nodes.resize(scene.nodes.size());
    for (size_t n = 0; n < scene.nodes.size(); ++n) {
        const SceneNode& node = scene.nodes[n];
        tinygltf::Node& out = model.nodes[n];
        out.name = node.name;
        if (node.translation[0] != 0 || node.translation[1] != 0 || node.translation[2] != 0)
            out.translation.assign(node.translation, node.translation + 3);
        if (node.rotation[0] != 0 || node.rotation[1] != 0 || node.rotation[2] != 0 || node.rotation[3] != 1) {
            const float* q = node.rotation;
            double length = std::sqrt(double(q[0]) * q[0] + double(q[1]) * q[1] + double(q[2]) * q[2] + double(q[3]) * q[3]);
            // glTF wants unit quaternions. One too short to normalise is left out, which glTF
            // reads as no rotation.
            if (length > 1e-8)
                out.rotation = {q[0] / length, q[1] / length, q[2] / length, q[3] / length};
        }
        if (node.scale[0] != 1 || node.scale[1] != 1 || node.scale[2] != 1)
            out.scale.assign(node.scale, node.scale + 3);
        node_of[n] = static_cast<int>(n);
        weights_node_of[n] = static_cast<int>(n);
    }
    // glTF links nodes from parent to child, the scene from child to parent.
    for (size_t n = 0; n < scene.nodes.size(); ++n)
        if (scene.nodes[n].parent >= 0)
            model.nodes[static_cast<size_t>(scene.nodes[n].parent)].children.push_back(static_cast<int>(n));

    for (const SceneSkin& skin : scene.skins) {
        tinygltf::Skin out;
        out.name = skin.name;
        out.joints = skin.joints;
        if (skin.skeleton >= 0 && static_cast<size_t>(skin.skeleton) < scene.nodes.size())
            out.skeleton = skin.skeleton;
        model.skins.push_back(out);
    }
    // Each skin's meshes are written in the space the skin binds them in
    // (the drawing node's place at rest), as glTF files are: positions in
    // the character's own units, whatever scale the file's nodes carry.
    std::vector<Matrix> globals = global_matrices(scene);
    // Identity serves skins that no drawing node uses and those whose node cannot be inverted:
    // their vertices and bind matrices stay as the file has them.
    std::vector<Matrix> skin_bind(scene.skins.size(), identity_matrix()), skin_unbind = skin_bind;
    std::vector<bool> bind_chosen(scene.skins.size(), false);
    // Held apart from the model until the mesh pass is over, since that pass may add a joint and
    // its matrix to a skin.
    std::vector<std::vector<float>> inverse_binds;
    for (const SceneSkin& skin : scene.skins)
        inverse_binds.push_back(skin.inverse_binds);

    for (size_t n = 0; n < scene.nodes.size(); ++n) {
        const SceneNode& node = scene.nodes[n];
        if (node.meshes.empty())
            continue;
        // A skinned mesh is drawn by a root node of its own with no
        // transform, as glTF wants it (the skin places its vertices); the
        // file's node stays where it was, under its old name's "_origin",
        // and becomes the joint of any vertex no joint weighs, which then
        // follows it (its bind matrix is the identity).
        uint32_t extra_joint = 0;
        int drawing = static_cast<int>(n);
        // The first drawing node that uses a skin settles its bind space, and later nodes keep to
        // it, because a skin has a single set of inverse bind matrices. The bind is stored only
        // when its inverse exists, so the two stay a pair.
        if (node.skin >= 0 && !bind_chosen[static_cast<size_t>(node.skin)]) {
            size_t skin = static_cast<size_t>(node.skin);
            bind_chosen[skin] = true;
            if (invert_affine(globals[n], skin_unbind[skin]))
                skin_bind[skin] = globals[n];
        }
        if (node.skin >= 0) {
            tinygltf::Node root;
            root.name = node.name;
            model.nodes[n].name = node.name + "_origin";
            // Adding a node may move the whole array, so nodes are addressed by number from here
            // on and no reference to one is held across this.
            model.nodes.push_back(root);
            drawing = static_cast<int>(model.nodes.size() - 1);
            roots.push_back(drawing);
            if (std::any_of(node.meshes.begin(), node.meshes.end(),
                            [&](int m) { return has_unweighted(scene.meshes[static_cast<size_t>(m)]); })) {
                tinygltf::Skin& skin = model.skins[static_cast<size_t>(node.skin)];
                // The joint's number is the skin's size before it is added: with 20 joints,
                // numbered 0 to 19, the node becomes joint 20. Nodes sharing a skin may each add
                // their own.
                extra_joint = static_cast<uint32_t>(skin.joints.size());
                skin.joints.push_back(static_cast<int>(n));
                static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
                std::vector<float>& binds = inverse_binds[static_cast<size_t>(node.skin)];
                // The matrix goes in with its joint so that both lists keep the same length. Like
                // the others it is later multiplied by skin_unbind, which takes the vertex back to
                // the node's own space before the node places it.
                binds.insert(binds.end(), kIdentity, kIdentity + 16);
            }
        }
        std::vector<std::vector<int>> groups;
        // A mesh without morphs beside one with 5 cannot share a glTF mesh, as one list of weights
        // would have to fit both; then each mesh gets a group of its own.
        if (share_morphs(scene, node.meshes))
            groups.push_back(node.meshes);
        else
            for (int m : node.meshes)
                groups.push_back({m});
        for (size_t g = 0; g < groups.size(); ++g) {
            tinygltf::Mesh mesh;
            const SceneMesh& first = scene.meshes[static_cast<size_t>(groups[g][0])];
            mesh.name = first.name;
            for (int m : groups[g]) {
                const SceneMesh& source = scene.meshes[static_cast<size_t>(m)];
                if (node.skin < 0) {
                    // Without a skin the vertices stay in the node's space, since that node draws
                    // them itself.
                    mesh.primitives.push_back(make_primitive(model, source, false, extra_joint));
                    continue;
                }
                size_t skin = static_cast<size_t>(node.skin);
                mesh.primitives.push_back(
                    make_primitive(model, in_bind_space(source, skin_bind[skin], skin_unbind[skin]), true, extra_joint));
            }
            if (!first.morphs.empty()) {
                // Weights are zero when the mesh gives none, so that the list still has one entry
                // per target.
                mesh.weights.assign(first.morphs.size(), 0.0);
                for (size_t t = 0; t < first.morph_weights.size(); ++t)
                    mesh.weights[t] = first.morph_weights[t];
                tinygltf::Value::Array names;
                for (const SceneMorph& morph : first.morphs)
                    names.emplace_back(qelt_mesh::valid_utf8(morph.name));
                tinygltf::Value::Object extras;
                // glTF has no field of its own for target names; "targetNames" in the mesh's
                // extras is the usual place that tools look in.
                extras["targetNames"] = tinygltf::Value(names);
                mesh.extras = tinygltf::Value(extras);
            }
            model.meshes.push_back(mesh);
            int mesh_index = static_cast<int>(model.meshes.size() - 1);
            // The first group goes on the drawing node, and weights channels of scene node n are
            // pointed there.
            if (g == 0) {
                model.nodes[static_cast<size_t>(drawing)].mesh = mesh_index;
                model.nodes[static_cast<size_t>(drawing)].skin = node.skin;
                weights_node_of[n] = drawing;
                morph_counts[n] = first.morphs.size();
            } else {
                // Each further group needs a node, as a glTF node draws one mesh. A skinned one
                // goes to the root without a transform, like the first; an unskinned one becomes a
                // child of node n and so inherits its place.
                tinygltf::Node part;
                part.name = node.name + "_" + std::to_string(g);
                part.mesh = mesh_index;
                part.skin = node.skin;
                model.nodes.push_back(part);
                if (node.skin >= 0)
                    roots.push_back(static_cast<int>(model.nodes.size() - 1));
                else
                    model.nodes[n].children.push_back(static_cast<int>(model.nodes.size() - 1));
            }
        }
    }
    // The vertices were multiplied by the bind, so each inverse bind matrix first undoes that and
    // the skinned result stays the same. With a node scale of 0.01, a vertex at 180 is written as
    // 1.8; the unbind takes it back to 180, and then the file's own matrix applies. This waits
    // until the mesh pass has added its extra joints.
    for (size_t s = 0; s < model.skins.size(); ++s) {
        for (size_t j = 0; j + 15 < inverse_binds[s].size(); j += 16) {
            Matrix inverse_bind;
            std::copy(inverse_binds[s].begin() + static_cast<long>(j), inverse_binds[s].begin() + static_cast<long>(j + 16),
                      inverse_bind.begin());
            Matrix moved = multiply(inverse_bind, skin_unbind[s]);
            std::copy(moved.begin(), moved.end(), inverse_binds[s].begin() + static_cast<long>(j));
        }
        model.skins[s].inverseBindMatrices = add_floats(model, inverse_binds[s], TINYGLTF_TYPE_MAT4,
                                                        model.skins[s].joints.size(), 0);
    }
    add_animations(scene, node_of, weights_node_of, morph_counts, model);

    tinygltf::Scene root;
    // A scene lists its roots; the other nodes are reached through their parents' children. The
    // nodes added for skinned meshes have no parent and so must be listed as well, or they would
    // not be drawn.
    for (size_t n = 0; n < scene.nodes.size(); ++n)
        if (scene.nodes[n].parent < 0)
            root.nodes.push_back(static_cast<int>(n));
    root.nodes.insert(root.nodes.end(), roots.begin(), roots.end());
    model.scenes.push_back(root);
    model.defaultScene = 0;
    // Comes last so that it also covers the names of nodes and meshes added on the way.
    make_names_utf8(model);
    return "";
}

}  // namespace qelt_scene

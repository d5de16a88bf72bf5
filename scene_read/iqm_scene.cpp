/*
 * Builds a glTF-style scene from a parsed IQM file, turning it from Z up to Y up and reversing the
 * triangles' winding on the way. The joints become the first nodes, so that joint, pose and node
 * share one index; the skin and the animation channels depend on that. Meshes follow, each with a
 * node of its own, and then the animations, whose keys are charged to a budget the caller can
 * carry over several files. The parser's checks on ranges and parent loops are taken as given, as
 * they are not repeated here.
 */
#include "scene_read/iqm_scene.h"

#include <cmath>
#include <map>

#include "scene_read/texture_names.h"

namespace qelt_scene {

namespace {

// Even frame 4294967295 at this rate falls at about 4.3e12 seconds, well inside float's range.
constexpr float kIqmSmallestFrameRate = 1e-3f;

}  // namespace

namespace {

// Z up to Y up: a rotation of -90 degrees about X, so handedness stays.
void vector_to_y_up(const float* in, float* out) {
    // Copied out first, so in and out may be the same array. (1, 2, 3) becomes (1, 3, -2).
    float x = in[0], y = in[1], z = in[2];
    out[0] = x;
    out[1] = z;
    out[2] = -y;
}

// The scale along the file's axes, along the turned ones.
void scale_to_y_up(const float* in, float* out) {
    // A scale has a size along an axis but no direction, so y and z swap without a change of sign:
    // (1, 2, 3) becomes (1, 3, 2).
    float x = in[0], y = in[1], z = in[2];
    out[0] = x;
    out[1] = z;
    out[2] = y;
}

// A rotation turns with its axis; false when it has no length.
bool rotation_to_y_up(const float* in, float* out) {
    // Summed in double, where the squares of large or tiny floats neither overflow nor vanish.
    double length = std::sqrt(double(in[0]) * in[0] + double(in[1]) * in[1] + double(in[2]) * in[2] +
                              double(in[3]) * in[3]);
    // Written as a negated comparison so that a NaN is refused as well.
    if (!(length > 1e-12) || !std::isfinite(length))
        return false;
    float q[4] = {float(in[0] / length), float(in[1] / length), float(in[2] / length), float(in[3] / length)};
    // The first three components lie along the rotation's axis and turn like any vector; the
    // fourth depends on the angle alone and is kept.
    vector_to_y_up(q, out);
    out[3] = q[3];
    return true;
}

// Column-major 4x4 of translation * rotation * scale.
void trs_matrix(const float* t, const float* r, const float* s, double* m) {
    // The formula holds only for a rotation of length 1, which rotation_to_y_up provides.
    double x = r[0], y = r[1], z = r[2], w = r[3];
    // Laid out by columns: the first three entries are where the x axis goes.
    double rot[9] = {1 - 2 * (y * y + z * z), 2 * (x * y + z * w),     2 * (x * z - y * w),
                     2 * (x * y - z * w),     1 - 2 * (x * x + z * z), 2 * (y * z + x * w),
                     2 * (x * z + y * w),     2 * (y * z - x * w),     1 - 2 * (x * x + y * y)};
    for (int column = 0; column < 3; ++column) {
        // Scaling comes first in the product, so each factor multiplies a whole column of the
        // rotation.
        for (int row = 0; row < 3; ++row)
            m[column * 4 + row] = rot[column * 3 + row] * s[column];
        m[column * 4 + 3] = 0;
    }
    m[12] = t[0];
    m[13] = t[1];
    m[14] = t[2];
    m[15] = 1;
}

// Gives a * b, which applies b first; a parent's matrix therefore goes in as a. The result is
// gathered apart, so out may be a or b itself.
void multiply(const double* a, const double* b, double* out) {
    double result[16];
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row) {
            double sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += a[k * 4 + row] * b[column * 4 + k];
            result[column * 4 + row] = sum;
        }
    std::copy(result, result + 16, out);
}

// The inverse of an affine column-major matrix; false when it has none.
bool invert_affine(const double* m, float* out) {
    // Names the upper 3x3 row by row, a b c being its first row, although m is stored by columns.
    double a = m[0], b = m[4], c = m[8], d = m[1], e = m[5], f = m[9], g = m[2], h = m[6], i = m[10];
    double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    // The determinant grows with the cube of an even scale: 0.001 gives 1e-9 and passes, 0.00001
    // gives 1e-15 and counts as having no inverse.
    if (!(std::fabs(det) > 1e-12) || !std::isfinite(det))
        return false;
    double inv[9] = {(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det,
                     (f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det,
                     (d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det};
    // inv is row-major; out is column-major.
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column)
            out[column * 4 + row] = float(inv[row * 3 + column]);
        // The inverse must also undo the translation, which comes to minus the inverted 3x3
        // applied to it.
        out[12 + row] = float(-(inv[row * 3] * m[12] + inv[row * 3 + 1] * m[13] + inv[row * 3 + 2] * m[14]));
    }
    out[3] = out[7] = out[11] = 0;
    out[15] = 1;
    return std::isfinite(out[12]) && std::isfinite(out[13]) && std::isfinite(out[14]);
}

// Joint nodes with their rest transforms in Y up, and the skin's inverse
// bind matrices from the model-space rest pose.
std::string add_joints(const IqmFile& file, SceneModel& scene) {
    // Expects a scene without nodes: joint j has to become node j, as parents, skin and animation
    // channels use the joint's number as a node index.
    size_t count = file.joints.size();
    for (size_t j = 0; j < count; ++j) {
        const IqmJoint& joint = file.joints[j];
        SceneNode node;
        node.name = joint.name;
        node.parent = joint.parent;
        vector_to_y_up(joint.translate, node.translation);
        if (!rotation_to_y_up(joint.rotate, node.rotation))
            return "its joint " + std::to_string(j) + " has a rotation of no length";
        scale_to_y_up(joint.scale, node.scale);
        scene.nodes.push_back(node);
    }
    if (count == 0)
        return "";
    // Parents may follow their children: each chain is resolved from its
    // first joint whose parent is known.
    std::vector<double> global(count * 16);
    std::vector<bool> known(count, false);
    std::vector<size_t> chain;
    for (size_t start = 0; start < count; ++start) {
        chain.clear();
        // Climbs until a root or an already solved joint. It comes to an end only because the
        // parser has refused parents that loop.
        for (size_t j = start; !known[j];) {
            chain.push_back(j);
            if (file.joints[j].parent < 0)
                break;
            j = size_t(file.joints[j].parent);
        }
        // Goes back down from the top, so a parent's matrix is ready before its child needs it. If
        // joint 0 hangs from joint 2, a root, the chain is 0, 2 and joint 2 is solved first.
        for (size_t k = chain.size(); k-- > 0;) {
            size_t j = chain[k];
            const SceneNode& node = scene.nodes[j];
            double local[16];
            trs_matrix(node.translation, node.rotation, node.scale, local);
            if (node.parent < 0)
                std::copy(local, local + 16, &global[j * 16]);
            else
                multiply(&global[size_t(node.parent) * 16], local, &global[j * 16]);
            known[j] = true;
        }
    }
    SceneSkin skin;
    skin.inverse_binds.resize(count * 16);
    std::vector<int> roots;
    for (size_t j = 0; j < count; ++j) {
        skin.joints.push_back(int(j));
        // Inverse binds take a vertex from model space into the joint's own space, hence the
        // inverse of the global matrix and not of the local one.
        if (!invert_affine(&global[j * 16], &skin.inverse_binds[j * 16]))
            return "its joint " + std::to_string(j) + " has a rest pose that cannot be undone (a scale of zero)";
        if (file.joints[j].parent < 0)
            roots.push_back(int(j));
    }
    // With at least one joint and no loops there is always a root, so roots is not empty here.
    skin.skeleton = roots[0];
    // glTF wants a skin's joints under one root: several get a node above
    // them that does not move.
    if (roots.size() > 1) {
        // Taken before the push below, so it is the index the new node will get. Only the scene's
        // nodes are given the new parent; the file's joints keep -1, which iqm_poses_match
        // compares.
        skin.skeleton = int(scene.nodes.size());
        for (int root : roots)
            scene.nodes[size_t(root)].parent = skin.skeleton;
        SceneNode above;
        above.name = "skeleton";
        scene.nodes.push_back(above);
    }
    scene.skins.push_back(skin);
    return "";
}

// Returns the index of the material for a name and creates it on first use, so meshes naming the
// same material share it and a missing texture is noted once.
int material_for(const std::string& name, const qelt_mesh::FileAccessPolicy* policy,
                 std::map<std::string, int>& materials, SceneModel& scene) {
    auto found = materials.find(name);
    if (found != materials.end())
        return found->second;
    SceneMaterial material;
    material.name = name;
    // The material's name doubles as the texture's. Without a policy no file is looked for and no
    // note is made.
    if (!name.empty() && policy) {
        material.base_color_texture = resolve_texture(*policy, name);
        if (material.base_color_texture.empty())
            scene.notes.push_back("texture '" + name + "' not found");
    }
    scene.materials.push_back(material);
    return materials[name] = int(scene.materials.size() - 1);
}

// Cuts the mesh's range of vertices out of the file's shared arrays and adds it with a node.
// Optional arrays are either empty or cover all the file's vertices, so being non-empty is enough
// to index them.
void add_mesh(const IqmFile& file, const IqmMesh& iqm, int material, bool skinned, SceneModel& scene) {
    SceneMesh mesh;
    mesh.name = iqm.name;
    mesh.material = material;
    size_t first = iqm.first_vertex, count = iqm.num_vertexes;
    mesh.positions.resize(count * 3);
    for (size_t v = 0; v < count; ++v)
        vector_to_y_up(&file.positions[(first + v) * 3], &mesh.positions[v * 3]);
    if (!file.normals.empty()) {
        mesh.normals.resize(count * 3);
        for (size_t v = 0; v < count; ++v) {
            float* normal = &mesh.normals[v * 3];
            vector_to_y_up(&file.normals[(first + v) * 3], normal);
            // Normals are brought to length 1; one of zero length stays zero, as dividing by it
            // would give NaN.
            double length = std::sqrt(double(normal[0]) * normal[0] + double(normal[1]) * normal[1] +
                                      double(normal[2]) * normal[2]);
            if (length > 0)
                for (int c = 0; c < 3; ++c)
                    normal[c] = float(normal[c] / length);
        }
    }
    if (!file.texcoords.empty())
        mesh.texcoords.emplace_back(file.texcoords.begin() + first * 2, file.texcoords.begin() + (first + count) * 2);
    if (!file.colors.empty())
        mesh.colors.assign(file.colors.begin() + first * 4, file.colors.begin() + (first + count) * 4);
    // These arrays hold slots entries for each vertex, so with 4 slots a mesh starting at vertex
    // 10 begins at entry 40.
    if (skinned) {
        size_t slots = file.blend_slots;
        mesh.influence_slots = slots;
        mesh.joints.assign(file.blend_indexes.begin() + first * slots,
                           file.blend_indexes.begin() + (first + count) * slots);
        mesh.weights.assign(file.blend_weights.begin() + first * slots,
                            file.blend_weights.begin() + (first + count) * slots);
    }
    // Clockwise in the file, counter-clockwise in glTF.
    mesh.indices.reserve(size_t(iqm.num_triangles) * 3);
    for (size_t t = iqm.first_triangle; t < size_t(iqm.first_triangle) + iqm.num_triangles; ++t) {
        const uint32_t* corners = &file.triangles[t * 3];
        // Indexes are made relative to the mesh's first vertex. With a first vertex of 10, the
        // corners 10, 11, 12 become 0, 2, 1.
        mesh.indices.push_back(corners[0] - iqm.first_vertex);
        mesh.indices.push_back(corners[2] - iqm.first_vertex);
        mesh.indices.push_back(corners[1] - iqm.first_vertex);
    }
    scene.meshes.push_back(std::move(mesh));
    SceneNode node;
    node.name = iqm.name;
    node.meshes.push_back(int(scene.meshes.size() - 1));
    // add_joints makes the scene's only skin, so its index is 0; -1 stands for none.
    node.skin = skinned ? 0 : -1;
    scene.nodes.push_back(node);
}

}  // namespace

// Pose p drives joint p by position alone, so the counts and the parents at each position must
// agree.
bool iqm_poses_match(const IqmFile& animations, const IqmFile& model) {
    if (animations.poses.size() != model.joints.size())
        return false;
    // Names are compared only when the animation file has one joint for each pose; otherwise
    // counts and parents decide.
    bool named = animations.joints.size() == animations.poses.size();
    for (size_t p = 0; p < animations.poses.size(); ++p) {
        if (animations.poses[p].parent != model.joints[p].parent)
            return false;
        if (named && animations.joints[p].name != model.joints[p].name)
            return false;
    }
    return true;
}

std::string iqm_to_scene(const IqmFile& file, const qelt_mesh::FileAccessPolicy* policy,
                         IqmAnimationBudget& budget, SceneModel& scene) {
    // Anything the caller had in the scene is discarded, which gives add_joints the empty node
    // list it needs.
    scene = SceneModel();
    std::string fault = add_joints(file, scene);
    if (!fault.empty())
        return fault;
    // Joints without blend data still become nodes and can be animated, but the meshes are then
    // not bound to them.
    bool skinned = !file.joints.empty() && file.blend_slots > 0;
    std::map<std::string, int> materials;
    for (const IqmMesh& mesh : file.meshes) {
        // glTF holds no empty primitive.
        if (mesh.num_triangles == 0)
            continue;
        add_mesh(file, mesh, material_for(mesh.material, policy, materials, scene), skinned, scene);
    }
    if (scene.meshes.empty())
        return "it has no triangles";
    if (file.anims.empty())
        return "";
    // Compares the file with itself, which checks its own poses against its own joints before they
    // are paired by index.
    if (!iqm_poses_match(file, file))
        return "its poses do not match its joints";
    return add_iqm_animations(file, budget, scene);
}

// Appends to the scene and charges the budget animation by animation. On a fault the earlier ones
// stay in both, so a caller wanting all or nothing must pass copies.
std::string add_iqm_animations(const IqmFile& file, IqmAnimationBudget& budget, SceneModel& scene) {
    size_t poses = file.poses.size();
    std::vector<float> channels;
    for (size_t a = 0; a < file.anims.size(); ++a) {
        const IqmAnim& anim = file.anims[a];
        if (anim.num_frames == 0)
            continue;
        std::string what = "its animation " + std::to_string(a);
        // Dividing avoids a product that could overflow. With 50 poses and 1000 keys left, 20
        // frames pass and 21 are refused.
        if (poses > 0 && anim.num_frames > budget.keys_left / poses)
            return what + " has more frames than the " + std::to_string(kMaxIqmAnimationKeys) +
                   " keys its animations may hold in all";
        budget.keys_left -= poses * anim.num_frames;
        float rate = anim.framerate;
        // A rate so small that its key times leave float's range counts
        // as none.
        if (!(rate >= kIqmSmallestFrameRate) || !std::isfinite(rate)) {
            rate = kIqmDefaultFrameRate;
            ++budget.without_rate;
        }
        SceneAnimation animation;
        animation.name = anim.name;
        // This order fixes the layout used further down: pose p owns channels p * 3 to p * 3 + 2,
        // for translation, rotation and scale.
        const ScenePath kPaths[] = {ScenePath::kTranslation, ScenePath::kRotation, ScenePath::kScale};
        for (size_t p = 0; p < poses; ++p)
            for (ScenePath path : kPaths) {
                SceneChannel channel;
                channel.node = int(p);
                channel.path = path;
                channel.times.resize(anim.num_frames);
                channel.values.reserve(size_t(anim.num_frames) * (path == ScenePath::kRotation ? 4 : 3));
                animation.channels.push_back(std::move(channel));
            }
        for (uint32_t f = 0; f < anim.num_frames; ++f) {
            iqm_frame_channels(file, anim.first_frame + f, channels);
            // Worked out from the frame number each time, so rounding does not add up over a long
            // animation.
            float time = float(double(f) / rate);
            // Key times must rise strictly, and float cannot tell all neighbours apart: at one
            // frame a second, 16777217 rounds to 16777216. Channel 0 exists because the parser
            // refuses animations without poses.
            if (f > 0 && !(time > animation.channels[0].times[f - 1]))
                return what + " has a frame rate too high to time its frames apart";
            for (size_t p = 0; p < poses; ++p) {
                const float* pose = &channels[p * 10];
                float translation[3], rotation[4], scale[3];
                vector_to_y_up(pose, translation);
                if (!rotation_to_y_up(pose + 3, rotation))
                    return what + " has a rotation of no length at frame " + std::to_string(f);
                scale_to_y_up(pose + 7, scale);
                SceneChannel* joint = &animation.channels[p * 3];
                // The shorter way round from the previous key.
                std::vector<float>& previous = joint[1].values;
                // A rotation and its negation turn alike, but a negative dot product means that
                // blending between the keys would take the long way. The previous key is the last
                // four values, read before this one is appended.
                if (f > 0) {
                    const float* last = &previous[previous.size() - 4];
                    if (last[0] * rotation[0] + last[1] * rotation[1] + last[2] * rotation[2] +
                            last[3] * rotation[3] < 0)
                        for (float& q : rotation)
                            q = -q;
                }
                joint[0].values.insert(joint[0].values.end(), translation, translation + 3);
                joint[1].values.insert(joint[1].values.end(), rotation, rotation + 4);
                joint[2].values.insert(joint[2].values.end(), scale, scale + 3);
                for (int c = 0; c < 3; ++c)
                    joint[c].times[f] = time;
            }
        }
        scene.animations.push_back(std::move(animation));
    }
    return "";
}

}  // namespace qelt_scene

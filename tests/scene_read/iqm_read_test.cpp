// The IQM reader on fixtures written here: a box of two rings bending at
// its middle joint, with an animation of its own and an animation-only
// file beside it; what read_iqm makes of it (glTF's axes and winding,
// hierarchy, skin, a posed vertex), its faults through qelt-lod-mesh, and
// the levels qelt-lod-mesh writes from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

#include <tiny_gltf.h>

#include "files/file_access.h"
#include "mesh_fixtures.h"
#include "mesh_test_files.h"
#include "scene_read/read_scene.h"
#include "support/iqm_files.h"

namespace {

using namespace qelt_scene_test;
using qelt_mesh_test::TempDir;

// The folder of the fixtures: box.iqm, its texture, the animation files.
void write_box_folder(const TempDir& dir) {
    // The two animation files sit beside the model because read_iqm looks for them there:
    // box_wave.iqm fits box.iqm's two joints, while other.iqm, with three, must be refused with a
    // note.
    qelt_mesh_test::write_file(dir.file("box.iqm"), bent_box().bytes());
    qelt_mesh_test::write_file(dir.file("box_wave.iqm"), box_wave().bytes());
    qelt_mesh_test::write_file(dir.file("other.iqm"), three_joint_animation().bytes());
    qelt_mesh_test::write_file(dir.file("skin.png"), one_pixel_png());
}

// Returns the fault as text, empty when scene was filled. set_input_folder has to succeed first,
// because the reader opens files under the policy it sets up for the model's folder.
std::string read(const std::string& path, qelt_scene::SceneModel& scene) {
    qelt_mesh::FileAccessPolicy policy;
    std::string fault = qelt_mesh::set_input_folder(path, policy);
    if (!fault.empty())
        return fault;
    // reads holds a pointer to policy, so policy must outlive it; both live until read_iqm has
    // returned.
    qelt_mesh::FileReads reads;
    reads.policy = &policy;
    return qelt_scene::read_iqm(path, reads, scene);
}

// Column-major 4x4 products, for posing vertices.
using Matrix = std::array<double, 16>;

// Row r of column c is element c * 4 + r, so the product applies b to a point first and a second.
// Swapping the arguments would put a child's transform outside its parent's.
Matrix multiply(const Matrix& a, const Matrix& b) {
    // The braces zero the matrix, which the += below relies on.
    Matrix out{};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k)
                out[c * 4 + r] += a[k * 4 + r] * b[c * 4 + k];
    return out;
}

// Builds translation * rotation * scale from a quaternion in x, y, z, w order, which must have
// unit length. With q = (0.7071, 0, 0, 0.7071) and scale 1 the second column becomes (0, 0, 1), so
// Y turns onto Z: a quarter turn about X.
Matrix trs(const float* t, const float* q, const float* s) {
    double x = q[0], y = q[1], z = q[2], w = q[3];
    Matrix m = {(1 - 2 * (y * y + z * z)) * s[0], 2 * (x * y + z * w) * s[0], 2 * (x * z - y * w) * s[0], 0,
                2 * (x * y - z * w) * s[1], (1 - 2 * (x * x + z * z)) * s[1], 2 * (y * z + x * w) * s[1], 0,
                2 * (x * z + y * w) * s[2], 2 * (y * z - x * w) * s[2], (1 - 2 * (x * x + y * y)) * s[2], 0,
                t[0], t[1], t[2], 1};
    return m;
}

// Where vertex v of mesh lands at the last key of animation, through the
// scene's own skin: sum of weight * global(joint) * inverse bind.
std::array<double, 3> posed(const qelt_scene::SceneModel& scene, const qelt_scene::SceneAnimation& animation,
                            const qelt_scene::SceneMesh& mesh, size_t v) {
    // A copy, so that posing leaves the scene as read and a second animation starts from the rest
    // pose again. A node or path without a channel keeps its rest value.
    std::vector<qelt_scene::SceneNode> nodes = scene.nodes;
    for (const qelt_scene::SceneChannel& channel : animation.channels) {
        qelt_scene::SceneNode& node = nodes[size_t(channel.node)];
        // Rotation keys take four floats, the others three. A path that is neither rotation nor
        // translation is taken as scale, so this helper suits joint animations and not morph
        // weights.
        size_t width = channel.path == qelt_scene::ScenePath::kRotation ? 4 : 3;
        float* target = channel.path == qelt_scene::ScenePath::kTranslation ? node.translation
                        : channel.path == qelt_scene::ScenePath::kRotation  ? node.rotation
                                                                            : node.scale;
        // The last key is the last width floats: three rotation keys hold 12 values, and elements
        // 8 to 11 are copied.
        std::copy(channel.values.end() - long(width), channel.values.end(), target);
    }
    // Walks from node n up to its root, putting each parent's matrix on the left. The walk ends at
    // a negative parent, so it needs a hierarchy without cycles, which the reader enforces (see
    // "joints in a cycle" below).
    auto global = [&](int n) {
        Matrix m = trs(nodes[size_t(n)].translation, nodes[size_t(n)].rotation, nodes[size_t(n)].scale);
        for (int p = nodes[size_t(n)].parent; p >= 0; p = nodes[size_t(p)].parent)
            m = multiply(trs(nodes[size_t(p)].translation, nodes[size_t(p)].rotation, nodes[size_t(p)].scale), m);
        return m;
    };
    // Reads the first skin whatever mesh is given, so it fits scenes with a single skin.
    const qelt_scene::SceneSkin& skin = scene.skins[0];
    std::array<double, 3> out = {0, 0, 0};
    for (size_t s = 0; s < mesh.influence_slots; ++s) {
        double weight = mesh.weights[v * mesh.influence_slots + s];
        // Empty slots carry joint 0 with weight 0 and add nothing to the sum.
        if (weight == 0)
            continue;
        // This is a place in skin.joints, not a node index. It picks the inverse bind directly,
        // but has to go through skin.joints to reach the node.
        uint32_t joint = mesh.joints[v * mesh.influence_slots + s];
        Matrix inverse_bind;
        // Each joint has 16 floats in the same column-major order as Matrix; the copy widens them
        // to double.
        std::copy(skin.inverse_binds.begin() + joint * 16, skin.inverse_binds.begin() + joint * 16 + 16,
                  inverse_bind.begin());
        // The inverse bind acts first and takes the vertex from model space into the joint's rest
        // space; the posed global matrix then carries it back out.
        Matrix m = multiply(global(skin.joints[joint]), inverse_bind);
        const float* p = &mesh.positions[v * 3];
        // The vertex counts as (x, y, z, 1), so the last column adds the translation in full
        // before the weight is applied.
        for (int r = 0; r < 3; ++r)
            out[size_t(r)] += weight * (m[size_t(r)] * p[0] + m[size_t(4 + r)] * p[1] + m[size_t(8 + r)] * p[2] +
                                        m[size_t(12 + r)]);
    }
    return out;
}

TEST(IqmRead, BentBoxInGltfConventions) {
    TempDir dir;
    write_box_folder(dir);
    qelt_scene::SceneModel scene;
    // The rest of the test indexes into the scene, so a fault has to stop it here.
    ASSERT_EQ(read(dir.file("box.iqm"), scene), "");

    // Joints first, then a node per mesh.
    ASSERT_EQ(scene.nodes.size(), 3u);
    EXPECT_EQ(scene.nodes[0].name, "root");
    EXPECT_EQ(scene.nodes[1].name, "bend");
    EXPECT_EQ(scene.nodes[1].parent, 0);
    // The mesh hangs on a node of its own after the two joints, and the skin is set on that node.
    EXPECT_EQ(scene.nodes[2].meshes, std::vector<int>{0});
    EXPECT_EQ(scene.nodes[2].skin, 0);
    // Z up in the file is Y up here.
    EXPECT_EQ(std::vector<float>(scene.nodes[1].translation, scene.nodes[1].translation + 3),
              (std::vector<float>{0, 1, 0}));
    ASSERT_EQ(scene.skins.size(), 1u);
    // Joint numbers and node numbers agree here because the file's joints become the first nodes,
    // in order.
    EXPECT_EQ(scene.skins[0].joints, (std::vector<int>{0, 1}));
    EXPECT_EQ(scene.skins[0].skeleton, 0);
    // Joint 1's matrix starts at 16 and element 13 of a matrix is its Y translation. The joint
    // rests at y = 1, so its inverse moves down by 1.
    EXPECT_FLOAT_EQ(scene.skins[0].inverse_binds[16 + 13], -1.0f);  // bend's bind: one up

    ASSERT_EQ(scene.meshes.size(), 1u);
    const qelt_scene::SceneMesh& mesh = scene.meshes[0];
    // 12 vertices of three floats, and 20 triangles of three indices.
    EXPECT_EQ(mesh.positions.size(), 36u);
    EXPECT_EQ(mesh.indices.size(), 60u);
    // The file's (0.5, 0.5, 2) stands at y = 2, z = -0.5.
    EXPECT_EQ(std::vector<float>(&mesh.positions[30], &mesh.positions[33]), (std::vector<float>{0.5f, 2, -0.5f}));
    // Every triangle faces out of the box (centre (0, 1, 0)) counter-clockwise.
    for (size_t t = 0; t < mesh.indices.size(); t += 3) {
        const float* p[3];
        for (int c = 0; c < 3; ++c)
            p[c] = &mesh.positions[mesh.indices[t + size_t(c)] * 3];
        double e1[3], e2[3], centroid[3];
        for (int k = 0; k < 3; ++k) {
            e1[k] = p[1][k] - p[0][k];
            e2[k] = p[2][k] - p[0][k];
            // The centre has y = 1, so 1 comes off that axis alone. A triangle of the top at y = 2
            // gets a centroid height of 1 and needs a normal with positive Y.
            centroid[k] = (p[0][k] + p[1][k] + p[2][k]) / 3 - (k == 1 ? 1 : 0);
        }
        double normal[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                            e1[0] * e2[1] - e1[1] * e2[0]};
        EXPECT_GT(normal[0] * centroid[0] + normal[1] * centroid[1] + normal[2] * centroid[2], 0)
            << "triangle " << t / 3;
    }
    // Normals turn with the axes; texture coordinates stay as written.
    EXPECT_NEAR(mesh.normals[2 * 3 + 2], -0.7071, 1e-4);
    EXPECT_EQ(mesh.texcoords.size(), 1u);
    // Vertex 11 is the last of the 12, so its pair ends the array. The end is reached by adding 2
    // to a pointer, since element 24 of 24 may not be indexed.
    EXPECT_EQ(std::vector<float>(&mesh.texcoords[0][2 * 11], &mesh.texcoords[0][2 * 11] + 2),
              (std::vector<float>{0.75f, 1.0f}));
    // Every influence, the empty slots with no weight.
    EXPECT_EQ(mesh.influence_slots, 4u);
    // Vertex 4 lies between the joints: its four slots start at 16 and name joints 0 and 1,
    // followed by two empty ones.
    EXPECT_EQ(std::vector<uint32_t>(&mesh.joints[4 * 4], &mesh.joints[4 * 4] + 4), (std::vector<uint32_t>{0, 1, 0, 0}));
    // A weight of 128 out of 255 is about 0.502, not an exact half, so the test compares with the
    // fraction itself.
    EXPECT_NEAR(mesh.weights[4 * 4], 128.0 / 255, 1e-6);
    EXPECT_EQ(mesh.weights[4 * 4 + 2], 0.0f);

    ASSERT_EQ(scene.materials.size(), 1u);
    EXPECT_EQ(scene.materials[0].name, "skin");
    // The file names the material "skin" without an extension; the picture is found beside the
    // model. Without skin.png the reader leaves a note instead, as Hierarchies shows.
    EXPECT_EQ(scene.materials[0].base_color_texture, "skin.png");
    EXPECT_EQ(mesh.material, 0);

    // Its own animation, then the one beside it; the three-joint file is
    // left out with a note.
    ASSERT_EQ(scene.animations.size(), 2u);
    const qelt_scene::SceneAnimation& bend = scene.animations[0];
    EXPECT_EQ(bend.name, "bend");
    // Two joints with translation, rotation and scale each. The assertion also guards the index 4
    // below.
    ASSERT_EQ(bend.channels.size(), 6u);
    // Three keys at ten frames a second.
    EXPECT_EQ(bend.channels[4].times, (std::vector<float>{0, 0.1f, 0.2f}));
    // The top ring's (0.5, 0.5, 2) turned 90 degrees about X at z = 1 is
    // the file's (0.5, -1, 1.5): here (0.5, 1.5, 1).
    std::array<double, 3> top = posed(scene, bend, mesh, 10);
    EXPECT_NEAR(top[0], 0.5, 1e-3);
    EXPECT_NEAR(top[1], 1.5, 1e-3);
    EXPECT_NEAR(top[2], 1.0, 1e-3);
    const qelt_scene::SceneAnimation& wave = scene.animations[1];
    EXPECT_EQ(wave.name, "wave");
    // The wave file states no frame rate, so its two keys stand 1/24 of a second apart under the
    // assumed rate, which the second note below reports.
    EXPECT_EQ(wave.channels[3].times, (std::vector<float>{0, 1.0f / 24}));
    top = posed(scene, wave, mesh, 10);  // lifted by one
    // The rest height of 2 plus the lift of 1. Had posed changed the scene, the bend from the call
    // before would still show here.
    EXPECT_NEAR(top[1], 3.0, 1e-3);
    // The whole list is compared, so an extra note, a missing one or another order fails too.
    EXPECT_EQ(scene.notes, (std::vector<std::string>{
                               "animations 'other.iqm' left out: its joints are not the model's",
                               "1 animation gives no frame rate; 24 frames a second assumed",
                           }));
}

// Parents may follow their children, and several joints may have none:
// glTF gets one root above them.
TEST(IqmRead, Hierarchies) {
    {
        TempDir dir;
        IqmBuilder box = bent_box();
        // Parents are stored as indexes, so the swap alone would leave them pointing at the wrong
        // joints. The bend joint, now 0, gets parent 1, and the root, now 1, gets none.
        std::swap(box.joints[0], box.joints[1]);
        box.joints[0].parent = 1;
        box.joints[1].parent = -1;
        // Vertex 4's first two slots name joints 0 and 1. Those joints have changed places, so
        // swapping the weights and leaving the indexes alone keeps each influence on the joint it
        // had.
        for (size_t i = 0; i < box.blend_indexes.size(); i += 4)
            std::swap(box.blend_weights[i], box.blend_weights[i + 1]);
        // Poses are matched to joints by position and would now describe the wrong ones, so the
        // animation goes altogether.
        box.poses.clear();
        box.anims.clear();
        box.frames.clear();
        // The builder keeps these counts apart from its vectors, and clearing the vectors does not
        // reset them.
        box.num_frames = box.num_framechannels = 0;
        qelt_mesh_test::write_file(dir.file("box.iqm"), box.bytes());
        qelt_scene::SceneModel scene;
        ASSERT_EQ(read(dir.file("box.iqm"), scene), "");
        EXPECT_EQ(scene.nodes[0].parent, 1);
        EXPECT_EQ(scene.skins[0].skeleton, 1);
        // The bend joint is the first now, so its matrix has no offset of 16.
        EXPECT_FLOAT_EQ(scene.skins[0].inverse_binds[13], -1.0f);
        // This folder has neither a picture nor animation files, which leaves the texture note by
        // itself.
        EXPECT_EQ(scene.notes, (std::vector<std::string>{"texture 'skin' not found"}));
    }
    {
        TempDir dir;
        IqmBuilder box = bent_box();
        // The pose carries a parent of its own beside the joint's, and both are changed so that
        // they still agree.
        box.joints[1].parent = box.poses[1].parent = -1;
        qelt_mesh_test::write_file(dir.file("box.iqm"), box.bytes());
        qelt_scene::SceneModel scene;
        ASSERT_EQ(read(dir.file("box.iqm"), scene), "");
        // Two joints, the added root and the mesh's node. The root comes after the joints, so a
        // joint's number in the file is still its node's number.
        ASSERT_EQ(scene.nodes.size(), 4u);
        EXPECT_EQ(scene.nodes[2].name, "skeleton");
        EXPECT_EQ(scene.nodes[2].parent, -1);
        EXPECT_EQ(scene.nodes[0].parent, 2);
        EXPECT_EQ(scene.nodes[1].parent, 2);
        EXPECT_EQ(scene.skins[0].skeleton, 2);
        EXPECT_EQ(scene.nodes[3].meshes, std::vector<int>{0});
    }
}

// edit changes the builder, which then lays out a consistent file around the bad value. patch
// changes finished bytes, for sizes and header words that contradict the rest of the file. message
// is what follows the input's path in the error line.
struct Fault {
    const char* name;
    std::function<void(IqmBuilder&)> edit;  // on the box before it is laid out
    std::function<void(std::string&)> patch;  // on its bytes
    std::string message;
};

// Each fault through the real binary: exit status 2, the one line, nothing
// written.
TEST(IqmRead, FaultsThroughTheFrontEnd) {
    // The loop calls both functions for every case, and an empty std::function would throw when
    // called, so unused stages get these.
    auto none = [](IqmBuilder&) {};
    auto as_is = [](std::string&) {};
    // The large counts and offsets are chosen to wrap in 32 bits: 0xfffffff0 plus the size of the
    // triangles would come out as a small offset, so the bounds have to be checked in wider
    // arithmetic or by subtraction. The index faults use the first value out of range, such as
    // vertex 12 of 12.
    const std::vector<Fault> faults = {
        {"truncated header", none, [](std::string& b) { b.resize(100); }, "it is not an IQM file"},
        {"other version", none, [](std::string& b) { set_word(b, kVersion, 1); }, "it is IQM version 1, not 2"},
        {"cut short", none, [](std::string& b) { b.resize(b.size() - 1); }, "it is cut short"},
        {"offset past the end", none, [](std::string& b) { set_word(b, kOfsTriangles, 0xfffffff0u); },
         "its triangles run past its end"},
        {"huge joint count", none, [](std::string& b) { set_word(b, kNumJoints, 0xffffffffu); },
         "its joints run past its end"},
        {"huge frame count", none, [](std::string& b) { set_word(b, kNumFrames, 0x80000000u); },
         "its frames run past its end"},
        {"huge vertex count", none, [](std::string& b) { set_word(b, kNumVertexes, 0x40000000u); },
         "its vertex array 0 runs past its end"},
        {"index past the vertices", [](IqmBuilder& box) { box.triangles[4] = 12; }, as_is,
         "its triangle 1 has a vertex past the vertices"},
        {"triangle outside its mesh",
         [](IqmBuilder& box) {
             // The range becomes vertices 1 to 11, which still lies within the file's 12. It
             // leaves out vertex 0, which triangle 0 uses, so the check against the mesh's own
             // range has to catch it.
             box.meshes[0].first_vertex = 1;
             box.meshes[0].num_vertexes = 11;
         },
         as_is, "its triangle 0 has a vertex outside its mesh"},
        {"mesh past the vertices", [](IqmBuilder& box) { box.meshes[0].num_vertexes = 13; }, as_is,
         "its mesh 0 has vertices past the vertices"},
        {"name past the text", none,
         [](std::string& b) { put_u32(b, get_word(b, kOfsMeshes), get_word(b, kNumText)); },
         "its mesh 0 has a name past its text"},
        {"parent past the joints", [](IqmBuilder& box) { box.joints[1].parent = 2; }, as_is,
         "its joint 1 has a parent past the joints"},
        {"joints in a cycle", [](IqmBuilder& box) { box.joints[0].parent = 1; }, as_is,
         "its joint 0 is its own ancestor"},
        {"rotation of no length", [](IqmBuilder& box) { box.joints[1].rotate[3] = 0; }, as_is,
         "its joint 1 has a rotation of no length"},
        {"infinite joint", [](IqmBuilder& box) { box.joints[1].translate[0] = INFINITY; }, as_is,
         "its joint 1 has a value that is not finite"},
        {"infinite position", [](IqmBuilder& box) { box.positions[7] = NAN; }, as_is,
         "its positions are not all finite"},
        {"weight on no joint", [](IqmBuilder& box) { box.blend_indexes[4 * 5 + 1] = 2; }, as_is,
         "its vertex 5 has a joint past the joints"},
        {"weights without indexes", [](IqmBuilder& box) { box.blend_indexes.clear(); }, as_is,
         "its blend weights have no indexes"},
        {"pose channels", [](IqmBuilder& box) { box.poses[1].mask = 1u << 3; }, as_is,
         "its frames hold 2 channels, its poses animate 1"},
        {"pose overflows", [](IqmBuilder& box) { box.poses[1].scale[3] = 1e35f; }, as_is,
         "its pose 1 has a value that is not finite"},
        {"animation past the frames", [](IqmBuilder& box) { box.anims[0].num_frames = 4; }, as_is,
         "its animation 0 has frames past the frames"},
        {"frames in no bytes",
         [](IqmBuilder& box) {
             // With no animated channels a frame takes no bytes, so the file's length puts no
             // bound on the frame count and a separate limit must. 3,000,000 frames are below
             // 4,194,304, so the case also shows that keys are summed over more than one set per
             // frame.
             box.poses[1].mask = 0;
             box.frames.clear();
             box.num_framechannels = 0;
             box.num_frames = box.anims[0].num_frames = 3000000;
         },
         as_is, "its animation 0 has more frames than the 4194304 keys its animations may hold in all"},
        {"poses not for the joints", [](IqmBuilder& box) { box.poses.push_back(rest_pose(0, 0)); }, as_is,
         "its poses do not match its joints"},
        {"no meshes", [](IqmBuilder& box) { box.meshes.clear(); box.anims.clear(); }, as_is, "it has no meshes"},
        {"animations only", [](IqmBuilder& box) { box = box_wave(); }, as_is,
         "it holds animations only, for a model beside it"},
    };
    for (const Fault& fault : faults) {
        TempDir dir;
        // A fresh box for each case, since edit changes it in place. The order matters: edit
        // before bytes(), patch after it.
        IqmBuilder box = bent_box();
        fault.edit(box);
        std::string bytes = box.bytes();
        fault.patch(bytes);
        std::string input = dir.file("box.iqm");
        qelt_mesh_test::write_file(input, bytes);
        // The output folder lies inside the case's own TempDir, so files found there come from
        // this run.
        qelt_test::ProcessResult result = qelt_mesh_test::run_lod_mesh({input, "-o", dir.file("out")});
        EXPECT_EQ(result.status, 2) << fault.name;
        // Comparing the complete text also rules out a second line of output.
        EXPECT_EQ(result.err, "qelt-lod-mesh: " + input + ": " + fault.message + "\n") << fault.name;
        EXPECT_EQ(result.out, "") << fault.name;
        EXPECT_TRUE(qelt_mesh_test::list_dir(dir.file("out")).empty()) << fault.name;
    }
}

// The folder given whole: the animation files are not inputs of their own,
// and box_lods.glb holds the skin and both animations.
TEST(IqmRead, LevelsThroughTheFrontEnd) {
    TempDir dir;
    write_box_folder(dir);
    // The folder itself is the input, so the tool has to pick the model out and leave the files
    // with animations alone out of its list.
    qelt_test::ProcessResult result =
        qelt_mesh_test::run_lod_mesh({"--lods", "0.5", "-o", dir.file("out"), dir.path()});
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<std::string> outputs = qelt_mesh_test::list_dir(dir.file("out"));
    ASSERT_EQ(std::count(outputs.begin(), outputs.end(), "box_lods.glb"), 1) << result.out;
    // rfind with position 0 matches at the start of the name or not at all. An output named after
    // other.iqm would fail here.
    for (const std::string& name : outputs)
        EXPECT_EQ(name.rfind("box", 0), 0u) << name;
    tinygltf::Model model;
    ASSERT_TRUE(qelt_mesh_test::load_gltf(dir.file("out/box_lods.glb"), model));
    ASSERT_EQ(model.skins.size(), 1u);
    EXPECT_EQ(model.skins[0].joints.size(), 2u);
    // The clips come from two files: bend from box.iqm, wave from box_wave.iqm. other.iqm adds
    // none, for its joints do not fit.
    ASSERT_EQ(model.animations.size(), 2u);
    EXPECT_EQ(model.animations[0].name, "bend");
    EXPECT_EQ(model.animations[1].name, "wave");

    // The Khronos validator finds no error in the reader's file (beside
    // its texture) nor in the levels.
    qelt_test::ProcessOptions options;
    // The "--" ends the options, so the path after it is taken as a file whatever it starts with.
    options.args = {"--", dir.file("box.iqm")};
    qelt_test::ProcessResult reader = qelt_test::run_process(QELT_SCENE_READ_PATH, nullptr, 0, options);
    ASSERT_EQ(reader.status, 0) << reader.err;
    // The reader writes its GLB to standard output. It is saved in the fixtures' folder because it
    // refers to skin.png by a relative name, which the validator must be able to resolve.
    qelt_mesh_test::write_file(dir.file("box.glb"), reader.out);
    // Node takes the script first, then the script's own arguments: both files are checked in a
    // single run.
    options.args = {QELT_GLTF_VALIDATOR, dir.file("box.glb"), dir.file("out/box_lods.glb")};
    qelt_test::ProcessResult validated = qelt_test::run_process(QELT_NODE_PATH, nullptr, 0, options);
    EXPECT_EQ(validated.status, 0) << validated.out << validated.err;
    // The texts name the file as well as the count, so a clean result for one cannot stand in for
    // the other: "box.glb" does not occur in "box_lods.glb".
    EXPECT_NE(validated.out.find("box.glb: 0 errors"), std::string::npos) << validated.out;
    EXPECT_NE(validated.out.find("box_lods.glb: 0 errors"), std::string::npos) << validated.out;
}

}  // namespace

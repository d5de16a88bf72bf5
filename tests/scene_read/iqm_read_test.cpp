// The IQM reader on fixtures written here: a box of two rings bending at
// its middle joint, with an animation of its own and an animation-only
// file beside it; what read_iqm makes of it (glTF's axes and winding,
// hierarchy, skin, a posed vertex), its faults through qelt-lod-mesh, and
// the levels qelt-lod-mesh writes from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>

#include <tiny_gltf.h>

#include "files/file_access.h"
#include "mesh_fixtures.h"
#include "mesh_test_files.h"
#include "scene_read/read_scene.h"

namespace {

using qelt_mesh_test::TempDir;

// The header's words after the magic, by their place.
enum HeaderWord {
    kVersion, kFileSize, kFlags, kNumText, kOfsText, kNumMeshes, kOfsMeshes, kNumVertexArrays, kNumVertexes,
    kOfsVertexArrays, kNumTriangles, kOfsTriangles, kOfsAdjacency, kNumJoints, kOfsJoints, kNumPoses, kOfsPoses,
    kNumAnims, kOfsAnims, kNumFrames, kNumFrameChannels, kOfsFrames,
};

void put_u32(std::string& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char((value >> (8 * i)) & 0xff);
}

void set_word(std::string& bytes, HeaderWord word, uint32_t value) {
    put_u32(bytes, 16 + 4 * size_t(word), value);
}

uint32_t get_word(const std::string& bytes, HeaderWord word) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | uint8_t(bytes[16 + 4 * size_t(word) + size_t(i)]);
    return value;
}

void append_u32(std::string& bytes, uint32_t value) {
    bytes.append(4, '\0');
    put_u32(bytes, bytes.size() - 4, value);
}

void append_f32(std::string& bytes, float value) {
    uint32_t word;
    std::memcpy(&word, &value, 4);
    append_u32(bytes, word);
}

// An IQM file as lists; bytes() lays them out after the header.
struct IqmBuilder {
    struct Mesh {
        std::string name, material;
        uint32_t first_vertex, num_vertexes, first_triangle, num_triangles;
    };
    struct Joint {
        std::string name;
        int32_t parent;
        float translate[3], rotate[4], scale[3];
    };
    struct Pose {
        int32_t parent;
        uint32_t mask;
        float offset[10], scale[10];
    };
    struct Anim {
        std::string name;
        uint32_t first_frame, num_frames;
        float framerate;
    };
    std::vector<Mesh> meshes;
    std::vector<float> positions, texcoords, normals;  // 3, 2, 3 per vertex
    std::vector<uint8_t> blend_indexes, blend_weights;  // 4 per vertex
    std::vector<uint32_t> triangles;
    std::vector<Joint> joints;
    std::vector<Pose> poses;
    std::vector<Anim> anims;
    uint32_t num_frames = 0, num_framechannels = 0;
    std::vector<uint16_t> frames;

    std::string bytes() const {
        std::string text(1, '\0');
        auto name = [&text](const std::string& s) {
            uint32_t at = uint32_t(text.size());
            text += s;
            text += '\0';
            return at;
        };
        std::string out = std::string("INTERQUAKEMODEL") + '\0';
        out.resize(124, '\0');
        set_word(out, kVersion, 2);
        size_t vertices = positions.size() / 3;
        std::string body;  // after the header
        auto here = [&]() { return uint32_t(124 + body.size()); };

        std::string section;
        for (const Mesh& mesh : meshes)
            for (uint32_t word : {name(mesh.name), name(mesh.material), mesh.first_vertex, mesh.num_vertexes,
                                  mesh.first_triangle, mesh.num_triangles})
                append_u32(section, word);
        set_word(out, kNumMeshes, uint32_t(meshes.size()));
        set_word(out, kOfsMeshes, here());
        body += section;

        // Arrays: (type, format, size, data), each laid after the list.
        struct Array {
            uint32_t type, format, size;
            std::string data;
        };
        std::vector<Array> arrays;
        auto floats = [](const std::vector<float>& values) {
            std::string data;
            for (float v : values)
                append_f32(data, v);
            return data;
        };
        if (!positions.empty())
            arrays.push_back({0, 7, 3, floats(positions)});
        if (!texcoords.empty())
            arrays.push_back({1, 7, 2, floats(texcoords)});
        if (!normals.empty())
            arrays.push_back({2, 7, 3, floats(normals)});
        if (!blend_indexes.empty())
            arrays.push_back({4, 1, 4, std::string(blend_indexes.begin(), blend_indexes.end())});
        if (!blend_weights.empty())
            arrays.push_back({5, 1, 4, std::string(blend_weights.begin(), blend_weights.end())});
        set_word(out, kNumVertexArrays, uint32_t(arrays.size()));
        set_word(out, kNumVertexes, uint32_t(vertices));
        set_word(out, kOfsVertexArrays, here());
        uint32_t data_at = here() + uint32_t(arrays.size() * 20);
        section.clear();
        std::string data;
        for (const Array& array : arrays) {
            for (uint32_t word : {array.type, 0u, array.format, array.size, data_at + uint32_t(data.size())})
                append_u32(section, word);
            data += array.data;
        }
        body += section + data;

        section.clear();
        for (uint32_t index : triangles)
            append_u32(section, index);
        set_word(out, kNumTriangles, uint32_t(triangles.size() / 3));
        set_word(out, kOfsTriangles, here());
        body += section;

        section.clear();
        for (const Joint& joint : joints) {
            append_u32(section, name(joint.name));
            append_u32(section, uint32_t(joint.parent));
            for (const float* values : {joint.translate, joint.rotate, joint.scale})
                for (int c = 0; c < (values == joint.rotate ? 4 : 3); ++c)
                    append_f32(section, values[c]);
        }
        set_word(out, kNumJoints, uint32_t(joints.size()));
        set_word(out, kOfsJoints, here());
        body += section;

        section.clear();
        for (const Pose& pose : poses) {
            append_u32(section, uint32_t(pose.parent));
            append_u32(section, pose.mask);
            for (float v : pose.offset)
                append_f32(section, v);
            for (float v : pose.scale)
                append_f32(section, v);
        }
        set_word(out, kNumPoses, uint32_t(poses.size()));
        set_word(out, kOfsPoses, here());
        body += section;

        section.clear();
        for (const Anim& anim : anims) {
            append_u32(section, name(anim.name));
            append_u32(section, anim.first_frame);
            append_u32(section, anim.num_frames);
            append_f32(section, anim.framerate);
            append_u32(section, 0);
        }
        set_word(out, kNumAnims, uint32_t(anims.size()));
        set_word(out, kOfsAnims, here());
        body += section;

        section.clear();
        for (uint16_t v : frames)
            section += {char(v & 0xff), char(v >> 8)};
        set_word(out, kNumFrames, num_frames);
        set_word(out, kNumFrameChannels, num_framechannels);
        set_word(out, kOfsFrames, here());
        body += section;

        set_word(out, kNumText, uint32_t(text.size()));
        set_word(out, kOfsText, here());
        body += text;
        out += body;
        set_word(out, kFileSize, uint32_t(out.size()));
        return out;
    }
};

IqmBuilder::Pose rest_pose(int32_t parent, float lift) {
    IqmBuilder::Pose pose{parent, 0, {0, 0, lift, 0, 0, 0, 1, 1, 1, 1}, {}};
    return pose;
}

// A 1 x 1 x 2 box standing on Z (the file's up), rings of 4 corners at
// z = 0, 1, 2; joint "root" at the origin, "bend" at z = 1 holding the top
// ring (the middle ring shared). Its animation "bend" turns "bend" about
// X by 0, 45 and 90 degrees at 10 frames a second.
IqmBuilder bent_box() {
    IqmBuilder box;
    const float corners[4][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
    for (int ring = 0; ring < 3; ++ring)
        for (int i = 0; i < 4; ++i) {
            box.positions.insert(box.positions.end(), {corners[i][0], corners[i][1], float(ring)});
            box.normals.insert(box.normals.end(), {corners[i][0] * 1.4142136f, corners[i][1] * 1.4142136f, 0});
            box.texcoords.insert(box.texcoords.end(), {0.25f * float(i), 0.5f * float(ring)});
            uint8_t lower = ring == 0 ? 255 : ring == 1 ? 128 : 0;
            box.blend_indexes.insert(box.blend_indexes.end(), {0, 1, 0, 0});
            box.blend_weights.insert(box.blend_weights.end(), {lower, uint8_t(255 - lower), 0, 0});
        }
    // Counter-clockwise seen from outside; the file winds them clockwise.
    std::vector<uint32_t> outward = {0, 2, 1, 0, 3, 2, 8, 9, 10, 8, 10, 11};
    for (uint32_t ring = 0; ring < 2; ++ring)
        for (uint32_t i = 0; i < 4; ++i) {
            uint32_t a = 4 * ring + i, b = 4 * ring + (i + 1) % 4, c = b + 4, d = a + 4;
            outward.insert(outward.end(), {a, b, c, a, c, d});
        }
    for (size_t t = 0; t < outward.size(); t += 3)
        box.triangles.insert(box.triangles.end(), {outward[t], outward[t + 2], outward[t + 1]});
    box.meshes.push_back({"body", "skin", 0, 12, 0, uint32_t(outward.size() / 3)});
    box.joints.push_back({"root", -1, {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}});
    box.joints.push_back({"bend", 0, {0, 0, 1}, {0, 0, 0, 1}, {1, 1, 1}});
    box.poses.push_back(rest_pose(-1, 0));
    IqmBuilder::Pose bend = rest_pose(0, 1);
    bend.mask = 1u << 3 | 1u << 6;  // rotation x and w
    bend.offset[3] = bend.offset[6] = 0;
    bend.scale[3] = bend.scale[6] = 1.0f / 65535;
    box.poses.push_back(bend);
    for (double degrees : {0.0, 45.0, 90.0}) {
        double half = degrees * 3.14159265358979 / 360;
        box.frames.push_back(uint16_t(std::lround(std::sin(half) * 65535)));
        box.frames.push_back(uint16_t(std::lround(std::cos(half) * 65535)));
    }
    box.num_frames = 3;
    box.num_framechannels = 2;
    box.anims.push_back({"bend", 0, 3, 10});
    return box;
}

// Animations only, for the box's joints: "wave" lifts "bend" from z = 1 to
// 2 over two frames and gives no frame rate.
IqmBuilder box_wave() {
    IqmBuilder wave;
    wave.poses.push_back(rest_pose(-1, 0));
    IqmBuilder::Pose lift = rest_pose(0, 1);
    lift.mask = 1u << 2;
    lift.scale[2] = 1.0f / 65535;
    wave.poses.push_back(lift);
    wave.frames = {0, 65535};
    wave.num_frames = 2;
    wave.num_framechannels = 1;
    wave.anims.push_back({"wave", 0, 2, 0});
    return wave;
}

// Animations for three joints: beside the box but not for it.
IqmBuilder three_joint_animation() {
    IqmBuilder other;
    other.poses = {rest_pose(-1, 0), rest_pose(0, 1), rest_pose(1, 1)};
    other.num_frames = 1;
    other.anims.push_back({"other", 0, 1, 30});
    return other;
}

// A 1 x 1 PNG, so that the validator finds an image.
const unsigned char kPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00,
    0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00,
    0x00, 0x00, 0x0a, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x00, 0x01, 0x00, 0x00, 0x05, 0x00, 0x01,
    0x0d, 0x0a, 0x2d, 0xb4, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82,
};

// The folder of the fixtures: box.iqm, its texture, the animation files.
void write_box_folder(const TempDir& dir) {
    qelt_mesh_test::write_file(dir.file("box.iqm"), bent_box().bytes());
    qelt_mesh_test::write_file(dir.file("box_wave.iqm"), box_wave().bytes());
    qelt_mesh_test::write_file(dir.file("other.iqm"), three_joint_animation().bytes());
    qelt_mesh_test::write_file(dir.file("skin.png"), std::string(reinterpret_cast<const char*>(kPng), sizeof kPng));
}

std::string read(const std::string& path, qelt_scene::SceneModel& scene) {
    qelt_mesh::FileAccessPolicy policy;
    std::string fault = qelt_mesh::set_input_folder(path, policy);
    if (!fault.empty())
        return fault;
    qelt_mesh::FileReads reads;
    reads.policy = &policy;
    return qelt_scene::read_iqm(path, reads, scene);
}

// Column-major 4x4 products, for posing vertices.
using Matrix = std::array<double, 16>;

Matrix multiply(const Matrix& a, const Matrix& b) {
    Matrix out{};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k)
                out[c * 4 + r] += a[k * 4 + r] * b[c * 4 + k];
    return out;
}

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
    std::vector<qelt_scene::SceneNode> nodes = scene.nodes;
    for (const qelt_scene::SceneChannel& channel : animation.channels) {
        qelt_scene::SceneNode& node = nodes[size_t(channel.node)];
        size_t width = channel.path == qelt_scene::ScenePath::kRotation ? 4 : 3;
        float* target = channel.path == qelt_scene::ScenePath::kTranslation ? node.translation
                        : channel.path == qelt_scene::ScenePath::kRotation  ? node.rotation
                                                                            : node.scale;
        std::copy(channel.values.end() - long(width), channel.values.end(), target);
    }
    auto global = [&](int n) {
        Matrix m = trs(nodes[size_t(n)].translation, nodes[size_t(n)].rotation, nodes[size_t(n)].scale);
        for (int p = nodes[size_t(n)].parent; p >= 0; p = nodes[size_t(p)].parent)
            m = multiply(trs(nodes[size_t(p)].translation, nodes[size_t(p)].rotation, nodes[size_t(p)].scale), m);
        return m;
    };
    const qelt_scene::SceneSkin& skin = scene.skins[0];
    std::array<double, 3> out = {0, 0, 0};
    for (size_t s = 0; s < mesh.influence_slots; ++s) {
        double weight = mesh.weights[v * mesh.influence_slots + s];
        if (weight == 0)
            continue;
        uint32_t joint = mesh.joints[v * mesh.influence_slots + s];
        Matrix inverse_bind;
        std::copy(skin.inverse_binds.begin() + joint * 16, skin.inverse_binds.begin() + joint * 16 + 16,
                  inverse_bind.begin());
        Matrix m = multiply(global(skin.joints[joint]), inverse_bind);
        const float* p = &mesh.positions[v * 3];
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
    ASSERT_EQ(read(dir.file("box.iqm"), scene), "");

    // Joints first, then a node per mesh.
    ASSERT_EQ(scene.nodes.size(), 3u);
    EXPECT_EQ(scene.nodes[0].name, "root");
    EXPECT_EQ(scene.nodes[1].name, "bend");
    EXPECT_EQ(scene.nodes[1].parent, 0);
    EXPECT_EQ(scene.nodes[2].meshes, std::vector<int>{0});
    EXPECT_EQ(scene.nodes[2].skin, 0);
    // Z up in the file is Y up here.
    EXPECT_EQ(std::vector<float>(scene.nodes[1].translation, scene.nodes[1].translation + 3),
              (std::vector<float>{0, 1, 0}));
    ASSERT_EQ(scene.skins.size(), 1u);
    EXPECT_EQ(scene.skins[0].joints, (std::vector<int>{0, 1}));
    EXPECT_EQ(scene.skins[0].skeleton, 0);
    EXPECT_FLOAT_EQ(scene.skins[0].inverse_binds[16 + 13], -1.0f);  // bend's bind: one up

    ASSERT_EQ(scene.meshes.size(), 1u);
    const qelt_scene::SceneMesh& mesh = scene.meshes[0];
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
    EXPECT_EQ(std::vector<float>(&mesh.texcoords[0][2 * 11], &mesh.texcoords[0][2 * 11] + 2),
              (std::vector<float>{0.75f, 1.0f}));
    // Every influence, the empty slots with no weight.
    EXPECT_EQ(mesh.influence_slots, 4u);
    EXPECT_EQ(std::vector<uint32_t>(&mesh.joints[4 * 4], &mesh.joints[4 * 4] + 4), (std::vector<uint32_t>{0, 1, 0, 0}));
    EXPECT_NEAR(mesh.weights[4 * 4], 128.0 / 255, 1e-6);
    EXPECT_EQ(mesh.weights[4 * 4 + 2], 0.0f);

    ASSERT_EQ(scene.materials.size(), 1u);
    EXPECT_EQ(scene.materials[0].name, "skin");
    EXPECT_EQ(scene.materials[0].base_color_texture, "skin.png");
    EXPECT_EQ(mesh.material, 0);

    // Its own animation, then the one beside it; the three-joint file is
    // left out with a note.
    ASSERT_EQ(scene.animations.size(), 2u);
    const qelt_scene::SceneAnimation& bend = scene.animations[0];
    EXPECT_EQ(bend.name, "bend");
    ASSERT_EQ(bend.channels.size(), 6u);
    EXPECT_EQ(bend.channels[4].times, (std::vector<float>{0, 0.1f, 0.2f}));
    // The top ring's (0.5, 0.5, 2) turned 90 degrees about X at z = 1 is
    // the file's (0.5, -1, 1.5): here (0.5, 1.5, 1).
    std::array<double, 3> top = posed(scene, bend, mesh, 10);
    EXPECT_NEAR(top[0], 0.5, 1e-3);
    EXPECT_NEAR(top[1], 1.5, 1e-3);
    EXPECT_NEAR(top[2], 1.0, 1e-3);
    const qelt_scene::SceneAnimation& wave = scene.animations[1];
    EXPECT_EQ(wave.name, "wave");
    EXPECT_EQ(wave.channels[3].times, (std::vector<float>{0, 1.0f / 24}));
    top = posed(scene, wave, mesh, 10);  // lifted by one
    EXPECT_NEAR(top[1], 3.0, 1e-3);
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
        std::swap(box.joints[0], box.joints[1]);
        box.joints[0].parent = 1;
        box.joints[1].parent = -1;
        for (size_t i = 0; i < box.blend_indexes.size(); i += 4)
            std::swap(box.blend_weights[i], box.blend_weights[i + 1]);
        box.poses.clear();
        box.anims.clear();
        box.frames.clear();
        box.num_frames = box.num_framechannels = 0;
        qelt_mesh_test::write_file(dir.file("box.iqm"), box.bytes());
        qelt_scene::SceneModel scene;
        ASSERT_EQ(read(dir.file("box.iqm"), scene), "");
        EXPECT_EQ(scene.nodes[0].parent, 1);
        EXPECT_EQ(scene.skins[0].skeleton, 1);
        EXPECT_FLOAT_EQ(scene.skins[0].inverse_binds[13], -1.0f);
        EXPECT_EQ(scene.notes, (std::vector<std::string>{"texture 'skin' not found"}));
    }
    {
        TempDir dir;
        IqmBuilder box = bent_box();
        box.joints[1].parent = box.poses[1].parent = -1;
        qelt_mesh_test::write_file(dir.file("box.iqm"), box.bytes());
        qelt_scene::SceneModel scene;
        ASSERT_EQ(read(dir.file("box.iqm"), scene), "");
        ASSERT_EQ(scene.nodes.size(), 4u);
        EXPECT_EQ(scene.nodes[2].name, "skeleton");
        EXPECT_EQ(scene.nodes[2].parent, -1);
        EXPECT_EQ(scene.nodes[0].parent, 2);
        EXPECT_EQ(scene.nodes[1].parent, 2);
        EXPECT_EQ(scene.skins[0].skeleton, 2);
        EXPECT_EQ(scene.nodes[3].meshes, std::vector<int>{0});
    }
}

struct Fault {
    const char* name;
    std::function<void(IqmBuilder&)> edit;  // on the box before it is laid out
    std::function<void(std::string&)> patch;  // on its bytes
    std::string message;
};

// Each fault through the real binary: exit status 2, the one line, nothing
// written.
TEST(IqmRead, FaultsThroughTheFrontEnd) {
    auto none = [](IqmBuilder&) {};
    auto as_is = [](std::string&) {};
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
        IqmBuilder box = bent_box();
        fault.edit(box);
        std::string bytes = box.bytes();
        fault.patch(bytes);
        std::string input = dir.file("box.iqm");
        qelt_mesh_test::write_file(input, bytes);
        qelt_test::ProcessResult result = qelt_mesh_test::run_lod_mesh({input, "-o", dir.file("out")});
        EXPECT_EQ(result.status, 2) << fault.name;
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
    qelt_test::ProcessResult result =
        qelt_mesh_test::run_lod_mesh({"--lods", "0.5", "-o", dir.file("out"), dir.path()});
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<std::string> outputs = qelt_mesh_test::list_dir(dir.file("out"));
    ASSERT_EQ(std::count(outputs.begin(), outputs.end(), "box_lods.glb"), 1) << result.out;
    for (const std::string& name : outputs)
        EXPECT_EQ(name.rfind("box", 0), 0u) << name;
    tinygltf::Model model;
    ASSERT_TRUE(qelt_mesh_test::load_gltf(dir.file("out/box_lods.glb"), model));
    ASSERT_EQ(model.skins.size(), 1u);
    EXPECT_EQ(model.skins[0].joints.size(), 2u);
    ASSERT_EQ(model.animations.size(), 2u);
    EXPECT_EQ(model.animations[0].name, "bend");
    EXPECT_EQ(model.animations[1].name, "wave");

    // The Khronos validator finds no error in the reader's file (beside
    // its texture) nor in the levels.
    qelt_test::ProcessOptions options;
    options.args = {"--", dir.file("box.iqm")};
    qelt_test::ProcessResult reader = qelt_test::run_process(QELT_SCENE_READ_PATH, nullptr, 0, options);
    ASSERT_EQ(reader.status, 0) << reader.err;
    qelt_mesh_test::write_file(dir.file("box.glb"), reader.out);
    options.args = {QELT_GLTF_VALIDATOR, dir.file("box.glb"), dir.file("out/box_lods.glb")};
    qelt_test::ProcessResult validated = qelt_test::run_process(QELT_NODE_PATH, nullptr, 0, options);
    EXPECT_EQ(validated.status, 0) << validated.out << validated.err;
    EXPECT_NE(validated.out.find("box.glb: 0 errors"), std::string::npos) << validated.out;
    EXPECT_NE(validated.out.find("box_lods.glb: 0 errors"), std::string::npos) << validated.out;
}

}  // namespace

// The MD2 and MD3 readers on files the tests write: frames as morph
// targets, animations by frame names and by animation.cfg, a Quake 3
// player's parts joined by their tags, textures by skins; their faults
// through the real binaries; and qelt-lod-mesh's levels of them.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>

#include <unistd.h>

#include "files/file_access.h"
#include "mesh_fixtures.h"
#include "mesh_test_files.h"
#include "scene_read/md3_config.h"
#include "scene_read/md_frames.h"
#include "scene_read/read_scene.h"
#include "support/md_files.h"

namespace {

using namespace qelt_scene_test;
using qelt_mesh_test::TempDir;
using qelt_scene::SceneAnimation;
using qelt_scene::SceneChannel;
using qelt_scene::SceneModel;
using qelt_scene::ScenePath;

// Metres to one Quake unit. The expected lengths below are written in the files' units and
// multiplied by it.
constexpr float kInch = qelt_scene::kQuakeUnitMetres;

// Lays out a player's folder. With all_parts false the legs are alone, but the config and the skin
// are still there, so what is missing is just the two other parts.
void write_player(const TempDir& dir, bool all_parts) {
    qelt_mesh_test::write_file(dir.file("lower.md3"), lower_md3());
    if (all_parts) {
        qelt_mesh_test::write_file(dir.file("upper.md3"), upper_md3());
        qelt_mesh_test::write_file(dir.file("head.md3"), head_md3());
    }
    qelt_mesh_test::write_file(dir.file("animation.cfg"), animation_cfg());
    // The skin gives the surface l_legs a path inside the game, not one in this folder, and a tag
    // line with no texture. One line ends in a carriage return and the other does not, so both
    // endings are read.
    qelt_mesh_test::write_file(dir.file("lower_default.skin"),
                               "l_legs,models/players/box/legs.tga\r\ntag_torso,\n");
    // The content is no real picture. The readings and the level run below succeed with it, as
    // they need the name to be found and not the pixels.
    qelt_mesh_test::write_file(dir.file("legs.tga"), "image");
}

// ---------------------------------------------------------------- reading

struct Read {
    // read_file stores a pointer to policy inside reads, and both are members here so that they
    // live as long as the scene. After read_file a copy of this struct would still point at the
    // first one's policy.
    qelt_mesh::FileAccessPolicy policy;
    qelt_mesh::FileReads reads;
    SceneModel scene;
    std::string fault;
};

void read_file(const std::string& path, Read& read) {
    ASSERT_EQ(qelt_mesh::set_input_folder(path, read.policy), "");
    read.reads.policy = &read.policy;
    // The format is worked out from the path, so the fixtures' file extensions choose which reader
    // runs.
    read.fault = qelt_scene::read_scene(path, qelt_mesh::format_of(path), read.reads, read.scene);
}

// Gives the first animation of that name, or null when there is none; several tests rely on null
// to show that an animation was left out. The pointer goes stale if scene.animations changes.
const SceneAnimation* animation_named(const SceneModel& scene, const std::string& name) {
    for (const SceneAnimation& animation : scene.animations)
        if (animation.name == name)
            return &animation;
    return nullptr;
}

// The default of -2 means any parent, because -1 is a real value: it asks for a root. Returns -1
// when nothing matches.
int node_named(const SceneModel& scene, const std::string& name, int parent_of_it = -2) {
    for (size_t n = 0; n < scene.nodes.size(); ++n)
        if (scene.nodes[n].name == name && (parent_of_it == -2 || scene.nodes[n].parent == parent_of_it))
            return static_cast<int>(n);
    return -1;
}

// Null when the animation does not move that node along that path, which the tests use to show
// that a part stays still.
const SceneChannel* channel_of(const SceneAnimation& animation, int node, ScenePath path) {
    for (const SceneChannel& channel : animation.channels)
        if (channel.node == node && channel.path == path)
            return &channel;
    return nullptr;
}

// The frame each key of a weights channel shows (0: none of the morphs).
std::vector<size_t> shown_frames(const SceneChannel& channel, size_t morphs) {
    // Values are stored key by key with one weight per morph, and morph m stands for frame m + 1,
    // as frame 0 is the mesh itself. With four morphs, a key of 0 1 0 0 shows frame 2 and a key of
    // zeros shows frame 0. The comparison with 1 is exact, so a blended key would count as frame
    // 0.
    std::vector<size_t> frames;
    for (size_t key = 0; key < channel.times.size(); ++key) {
        size_t shown = 0;
        for (size_t m = 0; m < morphs; ++m)
            if (channel.values[key * morphs + m] == 1.0f)
                shown = m + 1;
        frames.push_back(shown);
    }
    return frames;
}

// Six times the signed volume of a mesh's frame 0: positive when its
// triangles turn counterclockwise seen from outside, as glTF's front does.
double signed_volume(const qelt_scene::SceneMesh& mesh) {
    // Each triangle adds a · (b × c), six times the volume of the tetrahedron it forms with the
    // origin. In a closed mesh the parts outside cancel, so the sum does not depend on where the
    // origin lies; turning the winding round flips its sign.
    double volume = 0;
    for (size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const float* a = &mesh.positions[3 * mesh.indices[t]];
        const float* b = &mesh.positions[3 * mesh.indices[t + 1]];
        const float* c = &mesh.positions[3 * mesh.indices[t + 2]];
        volume += a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                  a[2] * (b[0] * c[1] - b[1] * c[0]);
    }
    return volume;
}

TEST(Md2Read, FramesBecomeMorphTargetsAndNamedAnimations) {
    // Without GL commands the frames end the file exactly (assimp 5.2.5
    // refuses such a file); with them the reading is the same.
    for (bool commands : {false, true}) {
        SCOPED_TRACE(commands ? "with GL commands" : "frames end the file");
        TempDir dir;
        // The default shape has five frames, two of stand and three of run, and names a skin that
        // is not written to the folder.
        Md2Shape shape;
        shape.gl_commands = commands;
        qelt_mesh_test::write_file(dir.file("box.md2"), md2_bytes(shape));
        Read read;
        read_file(dir.file("box.md2"), read);
        ASSERT_EQ(read.fault, "");
        const SceneModel& scene = read.scene;
        ASSERT_EQ(scene.meshes.size(), 1u);
        const qelt_scene::SceneMesh& mesh = scene.meshes[0];
        // A vertex per corner of each face: each face has its own texture
        // coordinates.
        ASSERT_EQ(mesh.positions.size(), 24u * 3);
        // Two triangles for each of the six faces. The file itself has 8 vertices, split to 24
        // because a glTF vertex has one pair of texture coordinates.
        EXPECT_EQ(mesh.indices.size(), 36u);
        // Quake's Z up is glTF's Y up, Quake's forward X is glTF's Z, in
        // metres; the faces turn counterclockwise from outside.
        EXPECT_NEAR(signed_volume(mesh), 6 * std::pow(10 * kInch, 3), 1e-6);
        // The box is centred on the origin, so each coordinate is 5 units from it on one side or
        // the other, and an outward normal has a positive product with its own position.
        for (size_t v = 0; v < 24; ++v) {
            const float* p = &mesh.positions[3 * v];
            const float* n = &mesh.normals[3 * v];
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(std::fabs(p[i]), 5 * kInch, 1e-6);
            EXPECT_GT(n[0] * p[0] + n[1] * p[1] + n[2] * p[2], 0) << "normal " << v << " points inward";
            // The divisors 64 and 32 are powers of two, so the division is exact and the
            // comparisons need no tolerance. A v of 0.25 is pixel 8 of 32.
            const float* uv = &mesh.texcoords[0][2 * v];
            // Pixels over the skin's 64 x 32, from its top left.
            EXPECT_TRUE(std::fmod(uv[0] * 64, 8.0f) == 0 && (uv[1] == 0 || uv[1] == 0.25f)) << uv[0] << " " << uv[1];
        }
        // Frames 1-4 as morph targets, each raising the box by a unit more.
        ASSERT_EQ(mesh.morphs.size(), 4u);
        // At rest the weights are zero, so a viewer that plays no animation shows frame 0.
        EXPECT_EQ(mesh.morph_weights, std::vector<float>(4, 0.0f));
        for (size_t m = 0; m < 4; ++m) {
            // Morph 0 is the file's frame 1, hence the shift by one in the names.
            EXPECT_EQ(mesh.morphs[m].name, shape.frame_names[m + 1]);
            for (size_t v = 0; v < 24; ++v) {
                // A morph holds differences from frame 0, not positions: frame 3, which is morph
                // 2, is 3 units higher and has no sideways shift.
                EXPECT_NEAR(mesh.morphs[m].positions[3 * v + 1], float(m + 1) * kInch, 1e-6);
                EXPECT_NEAR(mesh.morphs[m].positions[3 * v], 0, 1e-6);
            }
        }
        ASSERT_EQ(scene.animations.size(), 2u);
        EXPECT_EQ(scene.animations[0].name, "stand");
        EXPECT_EQ(scene.animations[1].name, "run");
        // The clip's times start at 0 although its first frame is the file's frame 2, so each
        // animation has a clock of its own, at ten frames a second.
        const SceneChannel& run = scene.animations[1].channels.at(0);
        EXPECT_EQ(run.path, ScenePath::kWeights);
        // Without steps a player blends from one frame's weights to the next, which gives motion
        // between the frames.
        EXPECT_FALSE(run.step);
        EXPECT_EQ(run.times, (std::vector<float>{0, 0.1f, 0.2f}));
        EXPECT_EQ(shown_frames(run, 4), (std::vector<size_t>{2, 3, 4}));
        // stand begins with frame 0, shown by a key with no weight set.
        EXPECT_EQ(shown_frames(scene.animations[0].channels.at(0), 4), (std::vector<size_t>{0, 1}));
        // No picture was written, which gives a note and not a fault: the mesh and its animations
        // are read all the same.
        EXPECT_EQ(scene.notes, std::vector<std::string>{"texture 'models/box/skin.pcx' not found"});
    }
}

TEST(Md2Read, SkinTextures) {
    // Each case sets the skins named in the file against the pictures that exist beside it.
    struct Case {
        const char* name;
        std::vector<std::string> skins;
        std::vector<std::string> images;  // beside the model
        std::string texture;
        std::vector<std::string> notes;
    };
    // A game path such as models/box/skin.pcx is found by its last part, skin.pcx. A file that
    // names no skin falls back on a picture with the model's own name, and when that is missing
    // too the mesh gets no material.
    const Case cases[] = {
        {"game path found beside it", {"models/box/skin.pcx"}, {"skin.pcx"}, "skin.pcx", {}},
        {"the first of two", {"a.pcx", "b.pcx"}, {"a.pcx", "b.pcx"}, "a.pcx", {"it has 2 skins: the first is used"}},
        {"none named: the model's own name", {}, {"box.png"}, "box.png", {}},
        {"none named nor found", {}, {}, "", {"it names no skin"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Md2Shape shape;
        shape.skins = c.skins;
        qelt_mesh_test::write_file(dir.file("box.md2"), md2_bytes(shape));
        // Placeholder text is enough, since the result is a file name.
        for (const std::string& image : c.images)
            qelt_mesh_test::write_file(dir.file(image), "image");
        Read read;
        read_file(dir.file("box.md2"), read);
        ASSERT_EQ(read.fault, "");
        // A negative index means no material, so it is tested before it is used to look one up.
        int material = read.scene.meshes.at(0).material;
        EXPECT_EQ(material < 0 ? "" : read.scene.materials.at(size_t(material)).base_color_texture, c.texture);
        EXPECT_EQ(read.scene.notes, c.notes);
    }
}

TEST(Md2Read, FramesGroupedByName) {
    struct Case {
        std::vector<std::string> names;
        std::vector<std::string> groups;  // name:count
    };
    // The trailing digits are not simply cut off: pain101 is frame 01 of pain1, and without that
    // rule pain101 and pain201 would run together. frame099 to frame100 must not split, though the
    // digit before the last two changes there. Names with nothing but digits or nothing at all
    // share the name "frames".
    const Case cases[] = {
        {{"stand01", "stand02", "run1", "run2", "run3"}, {"stand:2", "run:3"}},
        // Quake 2's numbered variants of one action.
        {{"pain101", "pain102", "pain201", "pain202", "pain203", "death101"}, {"pain1:2", "pain2:3", "death1:1"}},
        // A counter of three digits running on is one animation.
        {{"frame098", "frame099", "frame100", "frame101"}, {"frame:4"}},
        // Starting again is a new animation of the same name.
        {{"walk1", "walk2", "walk1", "walk2"}, {"walk:2", "walk_2:2"}},
        {{"", "", "7"}, {"frames:3"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> groups;
        // Writes each group as name and count, so a case compares as a plain list. The counts add
        // up to the number of names given.
        for (const qelt_scene::MdFrameGroup& group : qelt_scene::md_group_frames(c.names))
            groups.push_back(group.name + ":" + std::to_string(group.count));
        EXPECT_EQ(groups, c.groups) << c.names[0];
    }
}

TEST(Md3Read, PlayerPartsJoinedByTheirTags) {
    TempDir dir;
    write_player(dir, true);
    Read read;
    read_file(dir.file("lower.md3"), read);
    ASSERT_EQ(read.fault, "");
    const SceneModel& scene = read.scene;

    // lower > tag_torso > upper > tag_head > head, and upper's tag_weapon.
    int lower = node_named(scene, "lower", -1);
    // Each lookup asks for the parent found just before it, so the chain proves the links and not
    // merely that the names exist. A wrong parent gives -1, which the assertion below catches
    // before an index is used.
    int torso_tag = node_named(scene, "tag_torso", lower);
    int upper = node_named(scene, "upper", torso_tag);
    int head_tag = node_named(scene, "tag_head", upper);
    int head = node_named(scene, "head", head_tag);
    ASSERT_TRUE(lower >= 0 && torso_tag >= 0 && upper >= 0 && head_tag >= 0 && head >= 0);
    // A tag with no part to carry still gets a node, so a weapon could be hung on it.
    EXPECT_GE(node_named(scene, "tag_weapon", upper), 0);
    // The tags rest at their frame 0: 10 units up is glTF's +Y.
    const float* rest = scene.nodes[size_t(torso_tag)].translation;
    EXPECT_NEAR(rest[0], 0, 1e-7);
    EXPECT_NEAR(rest[1], 10 * kInch, 1e-7);
    EXPECT_NEAR(rest[2], 0, 1e-7);
    // The head's tag is 8 units above its own parent, upper, and not above the ground.
    EXPECT_NEAR(scene.nodes[size_t(head_tag)].translation[1], 8 * kInch, 1e-7);
    for (int part : {lower, upper, head})
        EXPECT_EQ(scene.nodes[size_t(part)].meshes.size(), 1u);
    // Goes through the node to its mesh, so the check does not depend on the order in which the
    // parts' meshes were added.
    const qelt_scene::SceneMesh& legs = scene.meshes.at(size_t(scene.nodes[size_t(lower)].meshes[0]));
    // lower has four frames: the first is the mesh and the other three are morphs. The head below
    // has a single frame and so none.
    EXPECT_EQ(legs.morphs.size(), 3u);
    EXPECT_GT(signed_volume(legs), 0);
    // Normals packed as a quarter turn of longitude: Quake's forward, glTF's +Z.
    EXPECT_NEAR(legs.normals[2], 1.0f, 1e-3);
    EXPECT_EQ(scene.meshes.at(size_t(scene.nodes[size_t(head)].meshes[0])).morphs.size(), 0u);

    // Textures: lower's from lower_default.skin, the others by shader name.
    ASSERT_GE(legs.material, 0);
    // The skin's game path ends in legs.tga, which is in the folder, so the link is that name
    // without the path.
    EXPECT_EQ(scene.materials[size_t(legs.material)].base_color_texture, "legs.tga");
    // The two parts without a skin file keep their shader names in the notes, with or without an
    // extension, in the order the parts are joined.
    EXPECT_EQ(scene.notes, (std::vector<std::string>{"texture 'models/players/box/torso' not found",
                                                     "texture 'models/players/box/head.tga' not found"}));

    // Animations from animation.cfg, each moving its own parts.
    ASSERT_EQ(scene.animations.size(), 25u);
    const SceneAnimation* walk = animation_named(scene, "LEGS_WALKCR");
    ASSERT_NE(walk, nullptr);
    // The weights sit on lower's own node, while the tag's movement is on the tag's node, so one
    // clip has channels on both.
    const SceneChannel* walk_weights = channel_of(*walk, lower, ScenePath::kWeights);
    ASSERT_NE(walk_weights, nullptr);
    // The file counts the legs after the torso's frames: 3-4 are lower's 2-3.
    EXPECT_EQ(shown_frames(*walk_weights, 3), (std::vector<size_t>{2, 3}));
    // The second key comes one frame later at 15 frames a second.
    EXPECT_NEAR(walk_weights->times.at(1), 1.0f / 15, 1e-7);
    const SceneChannel* walk_moves = channel_of(*walk, torso_tag, ScenePath::kTranslation);
    ASSERT_NE(walk_moves, nullptr);
    ASSERT_EQ(walk_moves->values.size(), 6u);
    // Three floats a key, so elements 1 and 4 are the heights of the first and second keys. The
    // tag rests at 10 units and rises by one with each frame: 12 at frame 2 and 13 at frame 3.
    EXPECT_NEAR(walk_moves->values[1], 12 * kInch, 1e-7);
    EXPECT_NEAR(walk_moves->values[4], 13 * kInch, 1e-7);
    // Turned a quarter to the left about Quake's up: about glTF's +Y.
    const SceneChannel* walk_turns = channel_of(*walk, torso_tag, ScenePath::kRotation);
    ASSERT_NE(walk_turns, nullptr);
    // The sine and cosine of 45 degrees, half the angle turned: a quarter turn about Y is the
    // quaternion (0, 0.7071, 0, 0.7071).
    const float half = std::sqrt(0.5f);
    // Two keys of x, y, z, w: no turn at first, then the quarter turn.
    const float expected_turn[8] = {0, 0, 0, 1, 0, half, 0, half};
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(walk_turns->values.at(size_t(i)), expected_turn[i], 1e-6) << i;
    // A legs animation leaves the torso's weights out, so it can be played together with one that
    // moves the torso.
    EXPECT_EQ(channel_of(*walk, upper, ScenePath::kWeights), nullptr);

    const SceneAnimation* gesture = animation_named(scene, "TORSO_GESTURE");
    ASSERT_NE(gesture, nullptr);
    EXPECT_EQ(channel_of(*gesture, lower, ScenePath::kWeights), nullptr);
    ASSERT_NE(channel_of(*gesture, upper, ScenePath::kWeights), nullptr);
    // A clip of one frame gives a single key, here upper's last frame, number 2 of 0 to 2.
    EXPECT_EQ(shown_frames(*channel_of(*gesture, upper, ScenePath::kWeights), 2), std::vector<size_t>{2});
    // upper's tag_head moves the head with the torso.
    const SceneChannel* head_moves = channel_of(*gesture, head_tag, ScenePath::kTranslation);
    ASSERT_NE(head_moves, nullptr);
    // One unit above the tag's rest height of 8. The head has no frames to morph, so this is how
    // it moves with the body.
    EXPECT_NEAR(head_moves->values.at(1), 9 * kInch, 1e-7);

    // Names that start with BOTH drive the legs and the torso in one clip.
    const SceneAnimation* death = animation_named(scene, "BOTH_DEATH1");
    ASSERT_NE(death, nullptr);
    EXPECT_NE(channel_of(*death, lower, ScenePath::kWeights), nullptr);
    EXPECT_NE(channel_of(*death, upper, ScenePath::kWeights), nullptr);
}

TEST(Md3Read, PartsAloneAndWithoutAnimationConfig) {
    struct Case {
        const char* name;
        bool all_parts;
        bool config;
        const char* input;
        std::vector<std::string> parts;       // nodes with meshes
        std::vector<std::string> animations;  // the first few
        std::vector<std::string> notes;       // the first few
    };
    // The choice of input decides what is joined: lower.md3 brings in the other parts, while
    // upper.md3 or head.md3 comes alone even with the rest beside it. A missing part gives a note
    // and the remaining ones are still read.
    const Case cases[] = {
        {"lower alone", false, true, "lower.md3", {"lower"}, {"BOTH_DEATH1", "BOTH_DEAD1"},
         {"no upper.md3 beside it: the player is without it", "no head.md3 beside it: the player is without it"}},
        // Another part is read alone, with the animations that move it.
        {"upper as the input", true, true, "upper.md3", {"upper"}, {"BOTH_DEATH1", "BOTH_DEAD1"}, {}},
        {"head as the input", true, true, "head.md3", {"head"}, {}, {}},
        // Without animation.cfg every part plays all of its frames.
        {"no animation.cfg", true, false, "lower.md3", {"lower", "upper", "head"}, {"frames"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_player(dir, c.all_parts);
        // write_player always writes the config, so the case without one takes it away again.
        if (!c.config)
            std::remove(dir.file("animation.cfg").c_str());
        Read read;
        read_file(dir.file(c.input), read);
        ASSERT_EQ(read.fault, "");
        std::vector<std::string> parts;
        // Tags are nodes without meshes, so this leaves the parts themselves, in node order.
        for (const qelt_scene::SceneNode& node : read.scene.nodes)
            if (!node.meshes.empty())
                parts.push_back(node.name);
        EXPECT_EQ(parts, c.parts);
        std::vector<std::string> animations;
        // Stops at the shorter of the two lists, so the 25 names need not be written out, yet an
        // expected name that is missing still makes the vectors differ.
        for (size_t a = 0; a < read.scene.animations.size() && a < c.animations.size(); ++a)
            animations.push_back(read.scene.animations[a].name);
        EXPECT_EQ(animations, c.animations);
        std::vector<std::string> notes;
        // Most pictures are not in the folder and give notes of their own. The prefix is 8
        // characters long, and dropping those notes leaves the ones about parts.
        for (const std::string& note : read.scene.notes)
            if (note.compare(0, 8, "texture ") != 0)
                notes.push_back(note);
        EXPECT_EQ(notes, c.notes);
    }
    // upper.md3 alone plays no legs' animation; all of its frames when
    // the config is gone.
    TempDir dir;
    write_player(dir, true);
    Read read;
    read_file(dir.file("upper.md3"), read);
    // The config still has the legs' lines, but nothing they move is in this scene, so no clip is
    // made of them.
    EXPECT_EQ(animation_named(read.scene, "LEGS_WALKCR"), nullptr);
    ASSERT_NE(animation_named(read.scene, "TORSO_GESTURE"), nullptr);
}

TEST(Md3Read, AnimationConfigLines) {
    std::vector<qelt_scene::Md3Animation> animations = qelt_scene::parse_animation_config(animation_cfg());
    // The names come from a line's place in the file and not from its comment, so the indexes
    // below matter: 0 starts those for both halves, 6 the torso's and 13 the legs'.
    ASSERT_EQ(animations.size(), 25u);
    EXPECT_EQ(animations[0].name, "BOTH_DEATH1");
    EXPECT_EQ(animations[6].name, "TORSO_GESTURE");
    EXPECT_EQ(animations[6].body, qelt_scene::Md3Body::kTorso);
    EXPECT_EQ(animations[13].name, "LEGS_WALKCR");
    EXPECT_EQ(animations[13].body, qelt_scene::Md3Body::kLegs);
    // The file says 3 here, counting on after the torso's extra frame; the parser takes that one
    // frame off, so first is a frame of lower.md3 itself.
    EXPECT_EQ(animations[13].first, 2);
    EXPECT_EQ(animations[13].count, 2);
    EXPECT_EQ(animations[13].fps, 15.0f);
    EXPECT_EQ(animations[24].name, "LEGS_TURN");
    // Fewer lines than the legs need: nothing to count on from.
    std::vector<qelt_scene::Md3Animation> short_file =
        qelt_scene::parse_animation_config("0 5 0 20\n5 -3 0 0 // backwards, rate 0\nnot a line\n9 1 0\n");
    // Two of the four lines count: "not a line" has no numbers and "9 1 0" has three where four
    // are needed. Both are skipped without a fault.
    ASSERT_EQ(short_file.size(), 2u);
    EXPECT_EQ(short_file[1].first, 5);
    // The parser keeps the negative count as written; it is turned into a backwards clip later,
    // when the keys are made.
    EXPECT_EQ(short_file[1].count, -3);
    // Names past the game's 31.
    std::string many;
    // Nine more lines than there are names. Those from 31 on are named by their index, so that
    // they stay apart.
    for (int i = 0; i < 40; ++i)
        many += "0 1 0 10\n";
    std::vector<qelt_scene::Md3Animation> extra = qelt_scene::parse_animation_config(many);
    ASSERT_EQ(extra.size(), 40u);
    EXPECT_EQ(extra[30].name, "TORSO_NEGATIVE");
    EXPECT_EQ(extra[31].name, "ANIMATION_31");
    // The surface's name is trimmed and put in lower case, and the carriage return is dropped from
    // the path. The tag with an empty texture and the line without a comma give no entry.
    EXPECT_EQ(qelt_scene::parse_skin("A_Body , models/a.tga\r\ntag_head,\nno comma\n"),
              (std::map<std::string, std::string>{{"a_body", "models/a.tga"}}));
}

TEST(Md3Read, BackwardsAndOutOfRangeAnimations) {
    TempDir dir;
    write_player(dir, true);
    // TORSO_GESTURE backwards over upper's 3 frames at rate 0 (a frame a
    // second, as the game plays it); TORSO_ATTACK past upper's frames.
    std::string config = animation_cfg();
    // The old and new texts are both 8 characters long, so the rest of the line stays in place. If
    // the fixture changed and the text were not found, replace would throw and the test would fail
    // at once.
    size_t at = config.find("2 1 0 15\t// TORSO_GESTURE");
    config.replace(at, 8, "0 -3 0 0");
    // This text needs a line end straight after the rate, so it passes over the line just edited,
    // which has a comment, and takes the first plain line after it.
    at = config.find("2 1 0 15\n");
    config.replace(at, 8, "2 5 0 15");
    // Overwrites the config that write_player left, before the player is read.
    qelt_mesh_test::write_file(dir.file("animation.cfg"), config);
    Read read;
    read_file(dir.file("lower.md3"), read);
    ASSERT_EQ(read.fault, "");
    int upper = node_named(read.scene, "upper");
    const SceneAnimation* gesture = animation_named(read.scene, "TORSO_GESTURE");
    ASSERT_NE(gesture, nullptr);
    const SceneChannel* weights = channel_of(*gesture, upper, ScenePath::kWeights);
    ASSERT_NE(weights, nullptr);
    // The count of -3 from frame 0 covers frames 0 to 2, and the sign plays them from the last to
    // the first.
    EXPECT_EQ(shown_frames(*weights, 2), (std::vector<size_t>{2, 1, 0}));
    // Rate 0 would otherwise mean a division by zero; taken as one frame a second it puts the keys
    // at 0, 1 and 2.
    EXPECT_EQ(weights->times, (std::vector<float>{0, 1, 2}));
    // Frames 2 to 6 are asked of a part that has 3. The clip is dropped whole, not cut short, and
    // a note says so.
    EXPECT_EQ(animation_named(read.scene, "TORSO_ATTACK"), nullptr);
    // Searches and does not compare the list, since the missing pictures add notes of their own.
    EXPECT_NE(std::find(read.scene.notes.begin(), read.scene.notes.end(),
                        "animation.cfg's TORSO_ATTACK runs past the 3 frames of upper.md3"),
              read.scene.notes.end());
}

// ---------------------------------------------------------------- faults

// A fault: what the reader says of a file the test spoils, through
// qelt-lod-mesh (which runs qelt-scene-read), and nothing written.
struct Fault {
    const char* name;
    const char* input;                              // file name in the folder
    std::function<void(const TempDir&)> write;      // the files
    std::string message;
};

// Starts from a valid file and lets spoil change it, so the fault named in the message is the one
// thing wrong.
void write_md2(const TempDir& dir, const std::function<void(Bytes&)>& spoil, const Md2Shape& shape = {}) {
    Bytes b;
    b.data = md2_bytes(shape);
    spoil(b);
    qelt_mesh_test::write_file(dir.file("box.md2"), b.data);
}

// The same for MD3, where the caller also chooses which part's bytes to start from and the name to
// save them under. An existing file of that name is replaced.
void write_md3(const TempDir& dir, const char* name, const std::function<void(Bytes&)>& spoil,
               const std::string& bytes) {
    Bytes b;
    b.data = bytes;
    spoil(b);
    qelt_mesh_test::write_file(dir.file(name), b.data);
}

// Offsets of the fixtures' fields.
constexpr size_t kMd2Version = 4, kMd2SkinWidth = 8, kMd2FrameBytes = 16, kMd2Texcoords = 28, kMd2Triangles = 32,
                 kMd2Frames = 40, kMd2SkinsAt = 44, kMd2TrianglesAt = 52, kMd2FramesAt = 56;
// These count from the start of the file, while the surface fields below count from the start of a
// surface, so they are added to what md3_surface returns.
constexpr size_t kMd3Version = 4, kMd3Frames = 76, kMd3Tags = 80, kMd3Surfaces = 84, kMd3SurfacesAt = 100;
// In a surface: its frames, vertices, triangles' offset, its end.
constexpr size_t kSurfaceFrames = 72, kSurfaceVertices = 80, kSurfaceTrianglesAt = 88, kSurfaceEnd = 104;

// A triangle is six 16-bit numbers, three vertices and then three texture coordinates: byte 2
// belongs to its second vertex and byte 8 to its second texture coordinate.
size_t md2_triangle(const Bytes& b, int triangle) {
    return size_t(b.get_i32(kMd2TrianglesAt)) + 12 * size_t(triangle);
}

// The stride comes from the file's own header, so this has to be called while that field still
// holds its proper value. A frame begins with its three scales, so adding 4 reaches the second.
size_t md2_frame(const Bytes& b, int frame) {
    return size_t(b.get_i32(kMd2FramesAt)) + size_t(b.get_i32(kMd2FrameBytes)) * size_t(frame);
}

// Gives the first surface; the ones after it would be reached through each surface's end field.
size_t md3_surface(const Bytes& b) {
    return size_t(b.get_i32(kMd3SurfacesAt));
}

// An MD2 whose 2,731 triangles name 8,193 texture coordinates over 3
// vertices, in the games' most of 1,024 frames: 8 M vertex frames from
// 120 KB.
std::string md2_many_vertex_frames() {
    // Each triangle has three corners of its own, 3 * 2,731 = 8,193. Times 1,024 frames that is
    // 8,389,632, over the limit of 8,388,608; with one vertex fewer it would just fit.
    const int st = 8193, tris = 2731, frames = 1024, vertices = 3;
    // Three scales, three offsets and a name of 16 bytes make 40, then 4 bytes a vertex.
    const int frame_bytes = 40 + 4 * vertices;
    // The header is 68 bytes: the four letters and the 16 numbers below. With no skins stored, the
    // texture coordinates follow it directly, and each later block starts where the one before it
    // ends.
    const int st_at = 68, tris_at = st_at + 4 * st, frames_at = tris_at + 12 * tris;
    const int end = frames_at + frames * frame_bytes;
    Bytes b;
    b.name("IDP2", 4);
    // The order is fixed by the format. The skins and GL commands have a count of zero, yet their
    // offsets still have to lie within the file.
    for (int value : {8, 64, 64, frame_bytes, 0, vertices, st, tris, 0, frames, 68, st_at, tris_at, frames_at, end,
                      end})
        b.i32(value);
    // Every pair is different, so corners cannot be merged and the vertex count stays at 8,193.
    for (int i = 0; i < st; ++i) {
        b.i16(i % 64);
        b.i16(i / 64);
    }
    // All triangles use the same three vertices and differ in their texture coordinates alone,
    // which is what makes a small file grow. The largest index is 3 * 2,730 + 2 = 8,192, the last
    // one there is.
    for (int t = 0; t < tris; ++t) {
        for (int k = 0; k < 3; ++k)
            b.i16(k);
        for (int k = 0; k < 3; ++k)
            b.i16(std::min(3 * t + k, st - 1));
    }
    // The frames are all alike; what matters here is how many there are, not their shape.
    for (int f = 0; f < frames; ++f) {
        for (int i = 0; i < 3; ++i)
            b.f32(1);
        for (int i = 0; i < 3; ++i)
            b.f32(0);
        b.name("f", 16);
        for (int v = 0; v < vertices; ++v)
            b.i32(v);
    }
    return b.data;
}

// An upper.md3 of a small box in 1,024 frames and an animation.cfg of 64
// lines playing all of them: 52 of them move upper, 52 x 1,024 x 1,023
// weights from 120 KB.
void write_many_weights(const TempDir& dir) {
    Md3Shape shape;
    // The most frames a file may have, so the frame check lets it through and the limit on
    // animation values is the one reached.
    shape.frames = 1024;
    shape.surfaces = {{"u", "", 0, 1}};
    qelt_mesh_test::write_file(dir.file("upper.md3"), md3_bytes(shape));
    std::string config;
    for (int i = 0; i < 64; ++i)
        config += "0 1024 0 10\n";
    qelt_mesh_test::write_file(dir.file("animation.cfg"), config);
}

std::vector<Fault> md2_faults() {
    auto md2 = [](std::function<void(Bytes&)> spoil) {
        // spoil is captured by value because the returned function runs long after this call has
        // ended.
        return [spoil](const TempDir& dir) { write_md2(dir, spoil); };
    };
    // Several values sit right at a limit: 67 bytes is one short of the header, and 1,025 frames
    // is one too many. 2^30 texture coordinates of 4 bytes make 2^32, which would wrap to zero in
    // 32 bits. A scale of 2e36 is finite, but times a vertex byte of 255 it is 5.1e38, beyond what
    // a float holds, so it is refused too.
    return {
        {"not MD2", "box.md2", md2([](Bytes& b) { b.data[3] = '3'; }),
         "it is not an MD2 file (it does not start with IDP2)"},
        {"short", "box.md2", md2([](Bytes& b) { b.data.resize(67); }),
         "it is not an MD2 file (it does not start with IDP2)"},
        {"version", "box.md2", md2([](Bytes& b) { b.set_i32(kMd2Version, 7); }), "its version is 7, not 8"},
        {"no frames", "box.md2", md2([](Bytes& b) { b.set_i32(kMd2Frames, 0); }), "it has no frames"},
        {"too many frames", "box.md2", md2([](Bytes& b) { b.set_i32(kMd2Frames, 1025); }),
         "its 1025 frames are more than the 1024 it may have"},
        {"no triangles", "box.md2", md2([](Bytes& b) { b.set_i32(kMd2Triangles, 0); }), "it has no triangles"},
        {"skins at a negative offset", "box.md2", md2([](Bytes& b) { b.set_i32(kMd2SkinsAt, -64); }),
         "its skins run past its end"},
        {"texture coordinates past the end", "box.md2", md2([](Bytes& b) { b.set_i32(kMd2Texcoords, 1 << 30); }),
         "its texture coordinates run past its end"},
        {"triangles past the end", "box.md2", md2([](Bytes& b) { b.set_i32(kMd2Triangles, 0x7fffffff); }),
         "its triangles run past its end"},
        {"frame too small", "box.md2", md2([](Bytes& b) { b.set_i32(kMd2FrameBytes, 40 + 4 * 7); }),
         "its frames of 68 bytes cannot hold its 8 vertices"},
        {"truncated frames", "box.md2", md2([](Bytes& b) { b.data.resize(b.data.size() - 1); }),
         "its frames run past its end"},
        {"skin size", "box.md2", md2([](Bytes& b) { b.set_i32(kMd2SkinWidth, 0); }),
         "its skin size 0 by 32 is not positive"},
        {"vertex index", "box.md2", md2([](Bytes& b) { b.data[md2_triangle(b, 3) + 2] = 8; }),
         "its triangle 3 names a vertex past its 8 vertices"},
        {"texture coordinate index", "box.md2", md2([](Bytes& b) { b.data[md2_triangle(b, 5) + 8] = 24; }),
         "its triangle 5 names a texture coordinate past its 24"},
        {"scale not finite", "box.md2", md2([](Bytes& b) { b.set_f32(md2_frame(b, 2) + 4, NAN); }),
         "its frame 2 has a scale or offset that is not a finite number"},
        {"scale too large", "box.md2", md2([](Bytes& b) { b.set_f32(md2_frame(b, 1), 2e36f); }),
         "its frame 1 has a scale or offset that is not a finite number"},
        {"vertex frames", "box.md2",
         [](const TempDir& dir) { qelt_mesh_test::write_file(dir.file("box.md2"), md2_many_vertex_frames()); },
         "its 1024 frames of 8193 vertices are more than the 8388608 vertex frames it may hold"},
    };
}

std::vector<Fault> md3_faults() {
    auto upper = [](std::function<void(Bytes&)> spoil) {
        // Spoils upper.md3 and reads it as the input, so no other part has a say in the message.
        return [spoil](const TempDir& dir) { write_md3(dir, "upper.md3", spoil, upper_md3()); };
    };
    auto surface = [](size_t field, int32_t value) {
        // For faults that are a single field of the first surface. Captured by value, as the
        // function outlives these arguments.
        return [field, value](Bytes& b) { b.set_i32(md3_surface(b) + field, value); };
    };
    // The tag counts test two checks: 200 is within the limit of 256 and fails on the file's
    // length, while 257 fails on the limit before that. A surface end of 0 has to be refused
    // because the next surface is found through it, and the reader would stay at the same place.
    // Tags take 112 bytes, so the tag fault lands in the second one of the first frame.
    return {
        {"not MD3", "upper.md3", upper([](Bytes& b) { b.data[3] = '2'; }),
         "it is not an MD3 file (it does not start with IDP3)"},
        {"version", "upper.md3", upper([](Bytes& b) { b.set_i32(kMd3Version, 16); }), "its version is 16, not 15"},
        {"no frames", "upper.md3", upper([](Bytes& b) { b.set_i32(kMd3Frames, 0); }), "it has no frames"},
        {"too many frames", "upper.md3", upper([](Bytes& b) { b.set_i32(kMd3Frames, 5000); }),
         "its 5000 frames are more than the 1024 it may have"},
        {"negative surfaces", "upper.md3", upper([](Bytes& b) { b.set_i32(kMd3Surfaces, -1); }),
         "its surface count is negative"},
        {"no surfaces", "upper.md3", upper([](Bytes& b) { b.set_i32(kMd3Surfaces, 0); }), "it has no triangles"},
        {"tags past the end", "upper.md3", upper([](Bytes& b) { b.set_i32(kMd3Tags, 200); }),
         "its tags run past its end"},
        {"tag not finite", "upper.md3", upper([](Bytes& b) { b.set_f32(size_t(b.get_i32(96)) + 112 + 64 + 8, INFINITY); }),
         "its tag 'tag_weapon' has a value that is not a finite number"},
        {"surface past the end", "upper.md3", upper([](Bytes& b) { b.set_i32(kMd3Surfaces, 2); }),
         "its surface 1 starts past its end"},
        {"surface that does not move on", "upper.md3", upper(surface(kSurfaceEnd, 0)),
         "its surface 0 ends past its end"},
        {"surface frames", "upper.md3", upper(surface(kSurfaceFrames, 2)),
         "its surface 'u_torso' has 2 frames, not the model's 3"},
        {"surface vertices past its end", "upper.md3", upper(surface(kSurfaceVertices, 9)),
         "its surface 'u_torso' has vertices past its end"},
        {"surface triangles past its end", "upper.md3", upper(surface(kSurfaceTrianglesAt, 1 << 20)),
         "its surface 'u_torso' has triangles past its end"},
        {"surface vertex index", "upper.md3",
         upper([](Bytes& b) {
             // The triangles' offset counts from the surface, so s is added again. A triangle is
             // three 32-bit indexes, and this is the second one of triangle 7; -1 shows that
             // negative values are caught as well as large ones.
             size_t s = md3_surface(b);
             b.set_i32(s + size_t(b.get_i32(s + kSurfaceTrianglesAt)) + 12 * 7 + 4, -1);
         }),
         "its surface 'u_torso' triangle 7 names a vertex past its 8 vertices"},
        {"texture coordinate not finite", "upper.md3",
         upper([](Bytes& b) {
             // The field at 96 leads to the texture coordinates, also counted from the surface.
             // Adding 4 skips the first vertex's u and spoils its v.
             size_t s = md3_surface(b);
             b.set_f32(s + size_t(b.get_i32(s + 96)) + 4, NAN);
         }),
         "its surface 'u_torso' has a texture coordinate that is not a finite number"},
        {"morph weights", "upper.md3", write_many_weights,
         "its animations would hold more than the 33554432 values they may"},
        {"too many tags", "upper.md3", upper([](Bytes& b) { b.set_i32(kMd3Tags, 257); }),
         "its 257 tags are more than the 256 it may have"},
        {"too many surfaces", "upper.md3", upper([](Bytes& b) { b.set_i32(kMd3Surfaces, 257); }),
         "its 257 surfaces are more than the 256 it may have"},
        // The player's other parts and files beside it.
        {"spoilt upper beside lower", "lower.md3",
         [](const TempDir& dir) {
             // The whole player first, then the spoilt upper.md3 over the good one. The input is
             // lower.md3, so the message has to say which file beside it is at fault.
             write_player(dir, true);
             write_md3(dir, "upper.md3", [](Bytes& b) { b.set_i32(kMd3Version, 14); }, upper_md3());
         },
         "upper.md3 beside it: its version is 14, not 15"},
        {"animation.cfg a folder", "lower.md3",
         [](const TempDir& dir) {
             // The file has to go before a folder can take its name. A missing config is allowed,
             // but one that exists and cannot be read as a file is a fault.
             write_player(dir, true);
             std::remove(dir.file("animation.cfg").c_str());
             mkdir(dir.file("animation.cfg").c_str(), 0755);
         },
         "animations 'animation.cfg': not a regular file"},
        {"head outside the folder", "lower.md3",
         [](const TempDir& dir) {
             // The link can be made once the name is free. The name lies in the folder but leads
             // out of it, so the reader has to judge the place it really reaches.
             write_player(dir, true);
             std::remove(dir.file("head.md3").c_str());
             symlink("/etc/hostname", dir.file("head.md3").c_str());
         },
         "part 'head.md3': not inside the input's folder"},
    };
}

TEST(MdFaults, ThroughTheBinary) {
    // Both formats go through one loop, since the tool reports their faults in the same form. The
    // cases are moved out of a list that is thrown away anyway.
    std::vector<Fault> faults = md2_faults();
    for (Fault& fault : md3_faults())
        faults.push_back(std::move(fault));
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        // Each case has a folder of its own, so a spoilt part cannot be picked up by the case
        // after it.
        TempDir dir;
        fault.write(dir);
        std::string input = dir.file(fault.input);
        qelt_test::ProcessResult result = qelt_mesh_test::run_lod_mesh({input, "-o", dir.file("out")});
        EXPECT_EQ(result.status, 2);
        // The path is the one given on the command line, even when the fault is in a file beside
        // it; that file's name is part of the message.
        EXPECT_EQ(result.err, "qelt-lod-mesh: " + input + ": " + fault.message + "\n");
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(qelt_mesh_test::list_dir(dir.file("out")).empty());
    }
}

// ---------------------------------------------------------------- levels

TEST(MdLevels, LodMeshKeepsMorphTargetsAndAnimations) {
    // morphs is the number for the part whose primitives are counted, which is lower for the
    // player.
    struct Case {
        const char* name;
        std::function<void(const TempDir&)> write;
        const char* input;
        const char* output;
        size_t morphs;
        size_t animations;
    };
    const Case cases[] = {
        {"MD2 box", [](const TempDir& dir) { qelt_mesh_test::write_file(dir.file("box.md2"), md2_bytes({})); },
         "box.md2", "box_lods.glb", 4, 2},
        {"MD3 player", [](const TempDir& dir) { write_player(dir, true); }, "lower.md3", "lower_lods.glb", 3, 25},
    };
    // Unlike the reading tests, these go through the whole tool and look at the file it writes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        c.write(dir);
        qelt_test::ProcessResult result =
            qelt_mesh_test::run_lod_mesh({"--lods", "0.5", dir.file(c.input), "-o", dir.file("out")});
        ASSERT_EQ(result.status, 0) << result.err;
        tinygltf::Model model;
        ASSERT_TRUE(qelt_mesh_test::load_gltf(dir.file(std::string("out/") + c.output), model));
        // Making fewer triangles must not lose clips: the player keeps its 25 and the box its 2.
        EXPECT_EQ(model.animations.size(), c.animations);
        // Every level's primitives keep the frames as morph targets.
        size_t with_morphs = 0;
        // Counts primitives with exactly the expected number of targets. In the player that picks
        // out lower with 3, as upper has 2 and the head has none.
        for (const tinygltf::Mesh& mesh : model.meshes)
            for (const tinygltf::Primitive& primitive : mesh.primitives)
                if (primitive.targets.size() == c.morphs)
                    ++with_morphs;
        // At least the full mesh and one reduced level. If simplifying dropped the targets, just
        // the full one would be counted.
        EXPECT_GE(with_morphs, 2u);
        // Targets without a channel that drives them would leave the model still, so at least one
        // channel has to animate the weights.
        bool weights = false;
        for (const tinygltf::Animation& animation : model.animations)
            for (const tinygltf::AnimationChannel& channel : animation.channels)
                weights = weights || channel.target_path == "weights";
        EXPECT_TRUE(weights);
    }
}

}  // namespace

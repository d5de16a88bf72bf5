// FBX and Collada characters (made by Blender from make_fixtures.py) and
// small Collada files written here, through qelt-lod-mesh and its reader:
// what the levels keep, and how each way of failing is reported.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mesh/read/gltf_accessor.h"
#include "mesh_fixtures.h"
#include "mesh_test_files.h"
#include "qelt_version.h"

namespace {

using qelt_mesh_test::lines_of;
using qelt_mesh_test::list_dir;
using qelt_mesh_test::read_file_bytes;
using qelt_mesh_test::run_lod_mesh;
using qelt_mesh_test::TempDir;
using qelt_mesh_test::write_file;
using qelt_mesh_test::write_script;

// QELT_SCENE_FIXTURES is a string fixed at build time, so the path does not depend on the folder
// the test is started from.
std::string fixture(const std::string& name) {
    return std::string(QELT_SCENE_FIXTURES) + "/" + name;
}

// The mode is set by chmod after the bytes are written, because chmod is not cut down by the
// umask. A copied program needs 0755 here, or it could not be run from its new place.
void copy_file(const std::string& from, const std::string& to, mode_t mode = 0644) {
    write_file(to, read_file_bytes(from));
    chmod(to.c_str(), mode);
}

// Gives the first node of that name, or null when there is none. The pointer reaches into
// model.nodes, so it holds only while the model lives and its node list is not changed.
const tinygltf::Node* node_named(const tinygltf::Model& model, const std::string& name) {
    for (const tinygltf::Node& node : model.nodes)
        if (node.name == name)
            return &node;
    return nullptr;
}

// Adds up the index counts of the mesh's primitives and divides by 3, which is right for indexed
// triangle lists only. The node must have a mesh: a mesh or indices of -1 would be cast to a huge
// subscript.
size_t triangles_of(const tinygltf::Model& model, const tinygltf::Node& node) {
    size_t indices = 0;
    for (const tinygltf::Primitive& primitive : model.meshes[static_cast<size_t>(node.mesh)].primitives)
        indices += model.accessors[static_cast<size_t>(primitive.indices)].count;
    return indices / 3;
}

// The skinned, animated figure of make_fixtures.py: 1,736 triangles, two
// bones, one action; the FBX also has a shape key and its texture.
TEST(SceneInput, FbxAndColladaKeepTrianglesSkinAnimationAndShapes) {
    struct Case {
        const char* file;
        size_t morph_targets;
        std::vector<std::string> outputs;  // an FBX input gets its FBX chain too
    };
    for (const Case& c : {Case{"figure.fbx", 1, {"figure_lods.fbx", "figure_lods.glb"}},
                          Case{"figure.dae", 0, {"figure_lods.glb"}}}) {
        SCOPED_TRACE(c.file);
        TempDir out;
        auto run = run_lod_mesh({"--lods", "0.5,0.25", "-o", out.path(), fixture(c.file)});
        ASSERT_EQ(run.status, 0) << run.err;
        // The whole listing is compared, so an extra file in the output folder fails the test as
        // much as a missing one does.
        EXPECT_EQ(list_dir(out.path()), c.outputs);
        tinygltf::Model model;
        ASSERT_TRUE(qelt_mesh_test::load_gltf(out.file("figure_lods.glb"), model));
        const tinygltf::Node* lod0 = node_named(model, "Body_LOD0");
        ASSERT_NE(lod0, nullptr);
        EXPECT_EQ(triangles_of(model, *lod0), 1736u);
        ASSERT_GE(lod0->skin, 0);
        // The two bones, and the node that carries the unweighted arm.
        EXPECT_GE(model.skins[static_cast<size_t>(lod0->skin)].joints.size(), 2u);
        ASSERT_EQ(model.animations.size(), 1u);
        EXPECT_EQ(model.meshes[static_cast<size_t>(lod0->mesh)].primitives[0].targets.size(), c.morph_targets);
        for (const char* level : {"Body_LOD1", "Body_LOD2"}) {
            const tinygltf::Node* node = node_named(model, level);
            ASSERT_NE(node, nullptr) << level;
            // The lower levels must point at the very skin LOD0 uses, not at a copy of it: the
            // index is compared, not the joints.
            EXPECT_EQ(node->skin, lod0->skin);
        }
        // The second ratio is 0.25, and 1736 * 0.25 = 434; the simplifier may miss that by about a
        // tenth, so 390 to 478 triangles pass. Using node_named's result unchecked is fine here
        // because the loop above has already asserted that Body_LOD2 exists.
        EXPECT_NEAR(static_cast<double>(triangles_of(model, *node_named(model, "Body_LOD2"))), 434.0, 44.0);
        // The texture travels inside the .glb.
        ASSERT_EQ(model.images.size(), 1u);
        EXPECT_TRUE(model.images[0].uri.empty());
        EXPECT_GE(model.images[0].bufferView, 0);
    }
}

// figure_shapes.fbx: the swell keyed linearly from 0 at frame 1 to 1 at
// frame 24 beside the bend, in the one take "Scene". assimp drops the
// shape's curve; our own reader adds it as a weights channel, timed as
// assimp times the bend.
TEST(SceneInput, FbxShapeKeyAnimationBecomesAWeightsChannel) {
    TempDir out;
    auto run = run_lod_mesh({"--lods", "0.5", "-o", out.path(), fixture("figure_shapes.fbx")});
    ASSERT_EQ(run.status, 0) << run.err;
    tinygltf::Model model;
    ASSERT_TRUE(qelt_mesh_test::load_gltf(out.file("figure_shapes_lods.glb"), model));
    ASSERT_EQ(model.animations.size(), 1u);
    const tinygltf::Animation& animation = model.animations[0];
    EXPECT_EQ(animation.name, "Scene");
    // The lambda returns a value, and gtest's ASSERT macros work only in functions returning void,
    // so a failed read is recorded with EXPECT and the test goes on to the size checks below.
    auto floats = [&](int accessor) {
        qelt_mesh::DenseAccessor dense;
        EXPECT_EQ(qelt_mesh::read_dense(model, accessor, dense), "");
        return qelt_mesh::dense_as_floats(model.accessors[static_cast<size_t>(accessor)], dense);
    };
    std::vector<float> bend_times, times, weights;
    for (const tinygltf::AnimationChannel& channel : animation.channels) {
        const tinygltf::AnimationSampler& sampler = animation.samplers[static_cast<size_t>(channel.sampler)];
        // The first rotation channel stands for the bend; its key times are the reference that the
        // shape's times are held against.
        if (channel.target_path == "rotation" && bend_times.empty())
            bend_times = floats(sampler.input);
        // Only the first weights channel is read. Once times is filled, later ones are passed
        // over, so times and weights come from the same sampler.
        if (channel.target_path != "weights" || !times.empty())
            continue;
        EXPECT_EQ(sampler.interpolation, "LINEAR");
        times = floats(sampler.input);
        weights = floats(sampler.output);
    }
    // These three checks must stop the test, since front(), back() and the loop below would read
    // outside an empty or shorter vector.
    ASSERT_FALSE(times.empty());
    // A glTF weights output holds one value per target for each key, so as many values as times
    // means exactly one shape. With two targets there would be twice as many.
    ASSERT_EQ(weights.size(), times.size());  // one target
    ASSERT_FALSE(bend_times.empty());
    EXPECT_FLOAT_EQ(times.front(), bend_times.front());
    EXPECT_FLOAT_EQ(times.back(), bend_times.back());
    // From frame 1 to frame 24 there are 23 steps, which at 24 frames a second put the last key at
    // 23/24, about 0.958 s.
    EXPECT_NEAR(times.back(), 23.0 / 24.0, 1e-4);
    EXPECT_NEAR(weights.front(), 0.0, 1e-4);
    EXPECT_NEAR(weights.back(), 1.0, 1e-4);
    // On a linear ramp from 0 to 1 each weight equals the share of the time gone by: a key at
    // 0.479 s of 0.958 s must hold 0.5. This catches keys that have the right ends but are wrong
    // in between.
    for (size_t k = 0; k < times.size(); ++k)
        EXPECT_NEAR(weights[k], times[k] / times.back(), 1e-3) << k;
}

// One folder serves as input and output in turn: the first run leaves levels beside the sources,
// the second must skip all three sources, and the sharded and separate runs then write to folders
// of their own while reading from the same one.
TEST(SceneInput, SeparateLevelsAndFolderBatchesOfMixedFormats) {
    TempDir in, out;
    // Each source gets its own stem, so every level file checked below can be traced to one input.
    // The texture is copied under its own name because the models refer to it.
    copy_file(fixture("figure.fbx"), in.file("a.fbx"));
    copy_file(fixture("figure.dae"), in.file("b.dae"));
    copy_file(fixture("skin.png"), in.file("skin.png"));
    copy_file(qelt_mesh_test::pirate_path(), in.file("c.obj"));
    auto run = run_lod_mesh({"--lods", "0.5", "-o", in.path(), in.path()});
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* level : {"a_lods.glb", "a_lods.fbx", "b_lods.glb", "c_lod1.obj"})
        EXPECT_EQ(access(in.file(level).c_str(), F_OK), 0) << level;
    // The levels written beside their sources are not taken for inputs.
    run = run_lod_mesh({"--lods", "0.5", "-o", in.path(), "--json", in.path()});
    ASSERT_EQ(run.status, 0) << run.err;
    size_t skipped = 0;
    // Each hit moves the search on by one character, so the same entry is not found twice. Three
    // is the number of sources; a level file taken for an input and skipped would raise the count.
    for (size_t at = 0; (at = run.out.find("\"status\": \"skipped\"", at)) != std::string::npos; ++at)
        ++skipped;
    EXPECT_EQ(skipped, 3u) << run.out;

    // Two shards share the folder's inputs between them, whatever their formats.
    TempDir shards;
    std::vector<std::string> sharded;
    for (const char* shard : {"0/2", "1/2"}) {
        // Which shard takes which input is left open. Only the two runs together must leave the
        // levels of all three, so an input that neither shard claims shows up as a missing file.
        run = run_lod_mesh({"--shard", shard, "--lods", "0.5", "-o", shards.path(), "--force", in.path()});
        ASSERT_EQ(run.status, 0) << run.err;
    }
    for (const char* level : {"a_lods.glb", "b_lods.glb", "c_lod1.obj"})
        EXPECT_EQ(access(shards.file(level).c_str(), F_OK), 0) << level;

    run = run_lod_mesh({"--separate", "--lods", "0.5,0.25", "-o", out.path(), in.file("a.fbx")});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> written = list_dir(out.path());
    // The levels are numbered from 1 in the order of the ratios, so 0.5 gives a_lod1.glb and 0.25
    // gives a_lod2.glb. Counting names, rather than comparing the listing, leaves room for other
    // files in the folder.
    EXPECT_EQ(std::count(written.begin(), written.end(), "a_lod1.glb"), 1);
    EXPECT_EQ(std::count(written.begin(), written.end(), "a_lod2.glb"), 1);
}

// A Collada triangle whose material's image is named as written.
std::string collada_with_image(const std::string& image) {
    // The image name is put between two raw strings without escaping, so it must not hold
    // characters such as < or &. The texture hangs on a chain of ids, from the triangles' symbol m
    // through mat, fx, samp and surf to img, and breaking one link loses it. The four corners make
    // two triangles, 0 1 2 and 1 3 2.
    return R"(<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <asset><unit name="meter" meter="1"/><up_axis>Y_UP</up_axis></asset>
  <library_images><image id="img"><init_from>)" +
           image + R"(</init_from></image></library_images>
  <library_effects><effect id="fx"><profile_COMMON>
    <newparam sid="surf"><surface type="2D"><init_from>img</init_from></surface></newparam>
    <newparam sid="samp"><sampler2D><source>surf</source></sampler2D></newparam>
    <technique sid="common"><lambert><diffuse><texture texture="samp" texcoord="UV"/></diffuse></lambert></technique>
  </profile_COMMON></effect></library_effects>
  <library_materials><material id="mat"><instance_effect url="#fx"/></material></library_materials>
  <library_geometries><geometry id="tri"><mesh>
    <source id="p"><float_array id="pa" count="12">0 0 0 1 0 0 0 1 0 1 1 0</float_array>
      <technique_common><accessor source="#pa" count="4" stride="3">
        <param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/>
      </accessor></technique_common></source>
    <source id="t"><float_array id="ta" count="8">0 0 1 0 0 1 1 1</float_array>
      <technique_common><accessor source="#ta" count="4" stride="2">
        <param name="S" type="float"/><param name="T" type="float"/>
      </accessor></technique_common></source>
    <vertices id="v"><input semantic="POSITION" source="#p"/></vertices>
    <triangles material="m" count="2"><input semantic="VERTEX" source="#v" offset="0"/>
      <input semantic="TEXCOORD" source="#t" offset="0" set="0"/><p>0 1 2 1 3 2</p></triangles>
  </mesh></geometry></library_geometries>
  <library_visual_scenes><visual_scene id="scene"><node id="n" name="Quad">
    <instance_geometry url="#tri"><bind_material><technique_common>
      <instance_material symbol="m" target="#mat"><bind_vertex_input semantic="UV" input_semantic="TEXCOORD" input_set="0"/></instance_material>
    </technique_common></bind_material></instance_geometry>
  </node></visual_scene></library_visual_scenes>
  <scene><instance_visual_scene url="#scene"/></scene>
</COLLADA>
)";
}

// Texture names as authors' tools write them are found inside the input's
// folder; one that leads outside it is not followed, and says so.
TEST(SceneInput, TextureNamesAreFoundInsideTheInputsFolderOnly) {
    // The test only asks whether found is empty. When it is not, the image's bytes are compared
    // with skin.png's; when it is, the note is looked for on standard output.
    struct Case {
        const char* written;
        const char* found;  // the image the level holds; "" when none
        const char* note;
    };
    // The first four names differ from skin.png in folder, letter case or ending, and must still
    // lead to it.
    const Case cases[] = {
        {"C:\\Users\\artist\\textures\\Skin.PNG", "skin", ""},
        {"/home/artist/game/models/hero/skin.png", "skin", ""},
        {"skin", "skin", ""},
        {"skin.tga", "skin", ""},
        {"../outside.png", "", "note: texture '../outside.png' not found"},
        {"/etc/passwd", "", "note: texture '/etc/passwd' not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        TempDir top;
        std::string in = top.file("in"), out = top.file("out");
        mkdir(in.c_str(), 0755);
        // This file really exists where ../outside.png points, so the missing image in that case
        // shows that the path was not followed, not that there was nothing to find.
        write_file(top.file("outside.png"), "\x89PNG outside");
        // Only the signature is that of a PNG; the rest is plain text. The final comparison
        // therefore also requires that the image is carried over byte for byte, not decoded and
        // encoded again.
        write_file(in + "/skin.png", "\x89PNG\r\n\x1a\n inside");
        write_file(in + "/quad.dae", collada_with_image(c.written));
        auto run = run_lod_mesh({"--lods", "0.5", "-o", out, in + "/quad.dae"});
        ASSERT_EQ(run.status, 0) << run.err;
        tinygltf::Model model;
        ASSERT_TRUE(qelt_mesh_test::load_gltf(out + "/quad_lods.glb", model));
        if (*c.found) {
            ASSERT_EQ(model.images.size(), 1u);
            const tinygltf::BufferView& view = model.bufferViews[static_cast<size_t>(model.images[0].bufferView)];
            // The image is cut out of the first buffer by its view's offset and length, which is
            // where a .glb keeps its binary data.
            std::string held(model.buffers[0].data.begin() + static_cast<long>(view.byteOffset),
                             model.buffers[0].data.begin() + static_cast<long>(view.byteOffset + view.byteLength));
            EXPECT_EQ(held, "\x89PNG\r\n\x1a\n inside");
        } else {
            EXPECT_TRUE(model.images.empty());
            EXPECT_NE(run.out.find(c.note), std::string::npos) << run.out;
        }
    }
}

// Names in another encoding than UTF-8 (Latin-1 here) reach the levels
// with U+FFFD for each byte glTF cannot hold.
TEST(SceneInput, NamesInOtherEncodingsBecomeUtf8) {
    TempDir in, out;
    std::string text = collada_with_image("skin.png");
    // The 18 is the length of the text searched for and must change with it. If the template's
    // node line is reworded, find gives npos and replace throws. The byte e9 followed by a quote
    // is not valid UTF-8, although the XML header declares that encoding.
    text.replace(text.find("id=\"n\" name=\"Quad\""), 18, "id=\"Qu\xe9\" name=\"Qu\xe9\"");
    write_file(in.file("quad.dae"), text);
    auto run = run_lod_mesh({"--lods", "0.5", "-o", out.path(), in.file("quad.dae")});
    ASSERT_EQ(run.status, 0) << run.err;
    tinygltf::Model model;
    ASSERT_TRUE(qelt_mesh_test::load_gltf(out.file("quad_lods.glb"), model));
    // The bytes ef bf bd are U+FFFD in UTF-8: the single byte e9 turns into one such character,
    // and the level's suffix follows it.
    EXPECT_NE(node_named(model, "Qu\xef\xbf\xbd_LOD0"), nullptr);
}

// Every way the reader can fail ends that input with one line; a stand-in
// reader beside a copy of the programs plays each.
TEST(SceneInput, ReaderFailuresFailTheInputWithOneLine) {
    TempDir bin, data, out;
    // The programs are copied so that a reader can be put beside them, or left out, without
    // touching the built one. Both need 0755 to be run.
    copy_file(qelt_mesh_test::lod_mesh_path(), bin.file("qelt-lod-mesh"), 0755);
    copy_file(qelt_mesh_test::tool_path(), bin.file("qelt-character-lod"), 0755);
    write_file(data.file("hero.fbx"), "not an FBX file at all");
    std::string input = data.file("hero.fbx");
    struct Case {
        const char* name;
        const char* reader;  // shell body; null: no reader anywhere
        std::string line;
    };
    // In the second case the note is dropped and the reader's own prefix gives way to the input's
    // path. The slow reader sleeps for 30 s against a timeout of 1 s; exec makes the shell itself
    // become sleep, so no child is left behind when it is stopped. It is named by its full path
    // because PATH leads nowhere in these runs, while the other bodies get by with what the shell
    // has built in.
    const Case cases[] = {
        {"none", nullptr, input + ": cannot run qelt-scene-read to read it: No such file or directory"},
        {"its message", "echo 'qelt-scene-read: note: x' >&2; echo 'qelt-scene-read: cannot be read: bad' >&2; exit 2",
         input + ": cannot be read: bad"},
        {"crash", "kill -SEGV $$", input + ": its reader stopped on signal 11"},
        {"silent failure", "exit 5", input + ": its reader failed (status 5)"},
        {"out of memory", "exit 3", input + ": reading it needs more memory than 4096 MiB"},
        {"too slow", "exec /bin/sleep 30", input + ": reading it took longer than 1 s"},
        {"garbage", "printf 'glTF garbage'",
         input + ": as its reader wrote it: Too short data size for glTF Binary."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case's reader is removed first, so that a case with a null reader finds
        // none. On the first pass there is nothing to remove, and the failing unlink does no harm.
        unlink(bin.file("qelt-scene-read").c_str());
        if (c.reader)
            write_script(bin, "qelt-scene-read", std::string("#!/bin/sh\n") + c.reader + "\n");
        qelt_test::ProcessOptions options;
        options.args = {"--timeout", "1", "-o", out.path(), input};
        // With a PATH that leads nowhere, a reader installed on the machine cannot stand in for
        // the missing one.
        options.extra_env = {"PATH=/nonexistent"};
        auto run = qelt_test::run_process(bin.file("qelt-lod-mesh"), nullptr, 0, options);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(lines_of(run.err), std::vector<std::string>{"qelt-lod-mesh: " + c.line});
        // The output folder is shared by all cases, so each failure must leave it empty, or the
        // following cases would fail here too.
        EXPECT_TRUE(list_dir(out.path()).empty());
    }
}

// The real reader's own refusals, as one line each.
TEST(SceneInput, UnreadableFilesAreRefusedWithTheReadersWords) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* line;  // after "IN: "
    };
    const Case cases[] = {
        {"garbage.fbx", "not an FBX file", "cannot be read: "},
        {"empty.dae", "", "cannot be read: "},
        {"no_triangles.dae",
         "<?xml version=\"1.0\"?><COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">"
         "<library_visual_scenes><visual_scene id=\"s\"><node id=\"n\"/></visual_scene></library_visual_scenes>"
         "<scene><instance_visual_scene url=\"#s\"/></scene></COLLADA>",
         "the file has no triangles"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir in, out;
        write_file(in.file(c.name), c.bytes);
        auto run = run_lod_mesh({"-o", out.path(), in.file(c.name)});
        EXPECT_EQ(run.status, 2);
        std::vector<std::string> lines = lines_of(run.err);
        ASSERT_EQ(lines.size(), 1u) << run.err;
        // rfind from position 0 can match only at the start, so this is a prefix test: what
        // follows "cannot be read: " is left open, as those words may differ between assimp
        // releases.
        EXPECT_EQ(lines[0].rfind("qelt-lod-mesh: " + in.file(c.name) + ": " + c.line, 0), 0u) << lines[0];
        EXPECT_TRUE(list_dir(out.path()).empty());
    }
}

// --version: the reader's release and the assimp it runs, on standard
// output (which the reader otherwise keeps apart for the .glb).
TEST(SceneInput, ReaderVersionNamesItselfAndAssimp) {
    qelt_test::ProcessOptions options;
    options.args = {"--version"};
    // The reader is run directly here, not through qelt-lod-mesh, with no input bytes.
    qelt_test::ProcessResult run = qelt_test::run_process(QELT_SCENE_READ_PATH, nullptr, 0, options);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    std::vector<std::string> lines = lines_of(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    EXPECT_EQ(lines[0], "qelt-scene-read " QELT_VERSION);
    // Only the major release is fixed, so 5.0 and 5.4 both pass while a 6.x would fail.
    EXPECT_EQ(lines[1].rfind("assimp 5.", 0), 0u) << lines[1];
}

}  // namespace

// The formats assimp reads for qelt-scene-read, each on a small character
// written here: a strip of quads two units tall, skinned to a root joint
// and a top joint by height, with an animation that bends the top (and,
// for MD5, a second animation in a file beside the model). Through
// qelt-lod-mesh: every triangle, the skin and the animations reach the
// levels.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "mesh_fixtures.h"
#include "mesh_test_files.h"
#include "support/strip_files.h"

namespace {

using qelt_mesh_test::run_lod_mesh;
using qelt_mesh_test::TempDir;
using qelt_mesh_test::write_file;
using namespace qelt_scene_test;

size_t lod0_triangles(const tinygltf::Model& model) {
    size_t indices = 0;
    for (const tinygltf::Node& node : model.nodes)
        if (node.mesh >= 0 && node.name.size() > 5 && node.name.compare(node.name.size() - 5, 5, "_LOD0") == 0)
            for (const tinygltf::Primitive& primitive : model.meshes[static_cast<size_t>(node.mesh)].primitives)
                indices += model.accessors[static_cast<size_t>(primitive.indices)].count;
    return indices / 3;
}

TEST(SceneFormats, EveryTriangleTheSkinAndTheAnimationsReachTheLevels) {
    struct Case {
        const char* input;
        std::function<SceneFiles(const Strip&)> files;
        size_t animations;
    };
    const Case cases[] = {
        {"hero.md5mesh", md5_files, 2},  // its own and the one beside it
        {"hero.smd", smd_files, 1},
        {"hero.mesh.xml", ogre_files, 1},
        {"hero.x", x_files, 1},
        {"hero.b3d", b3d_files, 1},
    };
    Strip strip = make_strip();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        TempDir in, out;
        for (const SceneFile& file : c.files(strip))
            write_file(in.file(file.name), file.bytes);
        auto run = run_lod_mesh({"--lods", "0.5", "-o", out.path(), in.file(c.input)});
        ASSERT_EQ(run.status, 0) << run.err;
        tinygltf::Model model;
        ASSERT_TRUE(qelt_mesh_test::load_gltf(out.file("hero_lods.glb"), model));
        EXPECT_EQ(lod0_triangles(model), kStripTriangles);
        ASSERT_EQ(model.skins.size(), 1u);
        EXPECT_GE(model.skins[0].joints.size(), 2u);
        EXPECT_EQ(model.animations.size(), c.animations);
    }
}

}  // namespace

namespace {

// A file the reader gathers beside the input (an animation, a skeleton)
// counts in the levels' stamp: changed, the levels are no longer up to
// date; unchanged, a second run skips the input.
TEST(SceneFormats, FilesBesideTheInputCountInItsStamp) {
    Strip strip = make_strip();
    struct Case {
        const char* input;
        SceneFiles files;
        const char* companion;
    };
    const Case cases[] = {
        {"hero.md5mesh", md5_files(strip), "wave.md5anim"},
        {"hero.mesh.xml", ogre_files(strip), "hero.skeleton.xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        TempDir in;
        for (const SceneFile& file : c.files)
            write_file(in.file(file.name), file.bytes);
        auto run = run_lod_mesh({"--lods", "0.5", "-o", in.path(), in.file(c.input)});
        ASSERT_EQ(run.status, 0) << run.err;
        run = run_lod_mesh({"--lods", "0.5", "-o", in.path(), in.file(c.input)});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("skipped"), std::string::npos) << run.out;
        write_file(in.file(c.companion), qelt_mesh_test::read_file_bytes(in.file(c.companion)) + "\n");
        run = run_lod_mesh({"--lods", "0.5", "-o", in.path(), in.file(c.input)});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "qelt-lod-mesh: " + in.file("hero_lods.glb") + " exists (give --force to replace it)\n");
    }
}

}  // namespace

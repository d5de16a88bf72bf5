// qelt-lod-mesh as a pipeline step, through the real binary: the one-file
// default for glTF, output folders that can be moved, no overwriting
// without --force, up-to-date inputs skipped, folders of inputs, --json,
// and a request that collapses.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "level_summary.h"
#include "mesh_fixtures.h"
#include "mesh_test_files.h"

namespace {

using qelt_mesh_test::TempDir;

std::string strip_input(const TempDir& dir, const std::string& name, bool binary) {
    mkdir(dir.file("in").c_str(), 0755);
    std::string input = dir.file("in/" + name);
    qelt_mesh_test::write_file(input, qelt_mesh_test::gltf_bytes(qelt_mesh_test::skinned_strip(8, 16, "skin.png"), binary));
    qelt_mesh_test::write_file(dir.file("in/skin.png"), "not decoded");
    return input;
}

size_t accessor_of(const tinygltf::Primitive& primitive, const char* name) {
    auto found = primitive.attributes.find(name);
    return found == primitive.attributes.end() ? size_t(-1) : size_t(found->second);
}

// Every level in NAME_lods.EXT: level nodes NAME_LOD1.. whose meshes use the
// source's vertex accessors, MSFT_lod on LOD0, this program as generator.
// Levels that move their vertices (the default) carry their own; with
// --keep-vertices they index the source's.
TEST(BatchOutput, GltfLevelsShareOneFile) {
    for (bool keep : {false, true})
    for (bool binary : {false, true}) {
        SCOPED_TRACE(std::string(keep ? "kept" : "moved") + (binary ? " glb" : " gltf"));
        TempDir dir;
        std::string input = strip_input(dir, binary ? "strip.glb" : "strip.gltf", binary);
        std::vector<std::string> args = {"--lods", "0.5,0.25", "-o", dir.file("out"), input};
        if (keep)
            args.insert(args.begin(), "--keep-vertices");
        qelt_test::ProcessResult result = qelt_mesh_test::run_lod_mesh(args);
        ASSERT_EQ(result.status, 0) << result.err;
        std::string name = binary ? "strip_lods.glb" : "strip_lods.gltf";
        std::vector<std::string> files = {name};
        if (!binary)
            files.insert(files.begin(), "skin.png");  // embedded in .glb
        EXPECT_EQ(qelt_mesh_test::list_dir(dir.file("out")), files);
        std::vector<qelt_mesh_test::LevelLine> rows = qelt_mesh_test::summary_rows(result.out);
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[1].file, dir.file("out/" + name));
        EXPECT_EQ(rows[2].file, dir.file("out/" + name));

        tinygltf::Model model;
        ASSERT_TRUE(qelt_mesh_test::load_gltf(dir.file("out/" + name), model));
        EXPECT_EQ(model.asset.generator, "qelt-lod-mesh");
        EXPECT_NE(std::find(model.extensionsUsed.begin(), model.extensionsUsed.end(), "MSFT_lod"),
                  model.extensionsUsed.end());
        const tinygltf::Node* lod[3] = {nullptr, nullptr, nullptr};
        for (const tinygltf::Node& node : model.nodes)
            for (int l = 0; l < 3; ++l)
                if (node.name.size() > 5 && node.name.compare(node.name.size() - 5, 5, "_LOD" + std::to_string(l)) == 0)
                    lod[l] = &node;
        ASSERT_TRUE(lod[0] && lod[1] && lod[2]);
        EXPECT_TRUE(lod[0]->extensions.count("MSFT_lod"));
        const tinygltf::Primitive& source = model.meshes[size_t(lod[0]->mesh)].primitives[0];
        for (int l = 1; l < 3; ++l) {
            const tinygltf::Primitive& level = model.meshes[size_t(lod[l]->mesh)].primitives[0];
            if (keep) {
                EXPECT_EQ(accessor_of(level, "POSITION"), accessor_of(source, "POSITION")) << l;
                EXPECT_EQ(accessor_of(level, "JOINTS_0"), accessor_of(source, "JOINTS_0")) << l;
            } else {
                // As many vertices as the level uses, each moved or the
                // source's, skinned as the source vertex it stands for.
                const tinygltf::Accessor& positions = model.accessors[size_t(accessor_of(level, "POSITION"))];
                EXPECT_LT(positions.count, model.accessors[size_t(accessor_of(source, "POSITION"))].count) << l;
                EXPECT_EQ(model.accessors[size_t(accessor_of(level, "JOINTS_0"))].count, positions.count) << l;
                EXPECT_EQ(qelt_mesh_test::gltf_unused_vertices(model, level), 0u) << l;
            }
            EXPECT_NE(level.indices, source.indices) << l;
            EXPECT_EQ(lod[l]->skin, lod[0]->skin);
        }
        if (binary) {
            ASSERT_EQ(model.images.size(), 1u);
            EXPECT_EQ(model.images[0].uri, "");
            EXPECT_GE(model.images[0].bufferView, 0);
        }
    }
}

// A moved output folder still works: the level re-reads as an input, and
// the material library and texture an OBJ level names are beside it, with
// bare names (so Blender, which looks beside the OBJ, finds the texture).
TEST(BatchOutput, OutputFolderCanBeMoved) {
    TempDir dir;
    mkdir(dir.file("in").c_str(), 0755);
    mkdir(dir.file("in/maps").c_str(), 0755);
    std::string sphere = qelt_mesh_test::sphere_obj(8, 12);
    sphere = sphere.substr(sphere.find("o Ball\n") + 7);  // its own library and object line left out
    std::string obj = "mtllib maps/ball.mtl\ng Body\nusemtl Skin\n" + sphere;
    qelt_mesh_test::write_file(dir.file("in/ball.obj"), obj);
    qelt_mesh_test::write_file(dir.file("in/maps/ball.mtl"), "newmtl Skin\nKd 1 1 1\nmap_Kd -bm 1 textures/ball.png\n");
    mkdir(dir.file("in/maps/textures").c_str(), 0755);
    qelt_mesh_test::write_file(dir.file("in/maps/textures/ball.png"), "png bytes");
    std::string gltf = strip_input(dir, "strip.gltf", false);

    qelt_test::ProcessResult result =
        qelt_mesh_test::run_lod_mesh({"--lods", "0.5", "-o", dir.file("out"), dir.file("in/ball.obj"), gltf});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(qelt_mesh_test::list_dir(dir.file("out")),
              (std::vector<std::string>{"ball.mtl", "ball.png", "ball_lod1.obj", "skin.png", "strip_lods.gltf"}));
    std::filesystem::rename(dir.file("out"), dir.file("moved"));
    std::filesystem::remove_all(dir.file("in"));

    std::string level = qelt_mesh_test::read_file_bytes(dir.file("moved/ball_lod1.obj"));
    EXPECT_NE(level.find("\nmtllib ball.mtl\n"), std::string::npos);
    EXPECT_NE(level.find("\ng Body\n"), std::string::npos);  // a group stays a group
    EXPECT_EQ(qelt_mesh_test::read_file_bytes(dir.file("moved/ball.mtl")), "newmtl Skin\nKd 1 1 1\nmap_Kd -bm 1 ball.png\n");
    EXPECT_EQ(qelt_mesh_test::read_file_bytes(dir.file("moved/ball.png")), "png bytes");
    tinygltf::Model model;
    ASSERT_TRUE(qelt_mesh_test::load_gltf(dir.file("moved/strip_lods.gltf"), model));
    EXPECT_EQ(model.images[0].uri, "skin.png");

    // Both levels read back as inputs from where they now are.
    qelt_test::ProcessResult again = qelt_mesh_test::run_lod_mesh(
        {"--lods", "0.5", "-o", dir.file("again"), dir.file("moved/ball_lod1.obj"), dir.file("moved/strip_lods.gltf")});
    EXPECT_EQ(again.status, 2);  // the one-file output already has levels
    EXPECT_NE(again.err.find("strip_lods.gltf: the file already has levels of detail"), std::string::npos) << again.err;
    EXPECT_NE(again.out.find("ball_lod1_lod1.obj"), std::string::npos) << again.out;
}

// A .glb level holds the images it can say the type of, known by name or
// by their bytes; one that tells neither is copied beside it, named by uri,
// since an image in the file without a type is not valid glTF.
TEST(BatchOutput, ImagesHeldInABinaryLevelHaveTheirType) {
    struct Case {
        const char* bytes;
        bool held;
    } cases[] = {{"\x89PNG\r\n\x1a\n and the rest", true}, {"\xFF\xD8\xFF\xE0 and the rest", true}, {"no known kind", false}};
    for (const Case& c : cases) {
        for (bool separate : {false, true}) {
            TempDir dir;
            mkdir(dir.file("in").c_str(), 0755);
            std::string input = dir.file("in/strip.glb");
            qelt_mesh_test::write_file(input,
                                       qelt_mesh_test::gltf_bytes(qelt_mesh_test::skinned_strip(8, 16, "skin.dat"), true));
            qelt_mesh_test::write_file(dir.file("in/skin.dat"), c.bytes);
            std::vector<std::string> args = {"--lods", "0.5", "-o", dir.file("out"), input};
            if (separate)
                args.insert(args.begin(), "--separate");
            qelt_test::ProcessResult result = qelt_mesh_test::run_lod_mesh(args);
            ASSERT_EQ(result.status, 0) << result.err;
            std::string level = separate ? "strip_lod1.glb" : "strip_lods.glb";
            std::vector<std::string> written = {level};
            if (!c.held)
                written.insert(written.begin(), "skin.dat");
            EXPECT_EQ(qelt_mesh_test::list_dir(dir.file("out")), written);
            tinygltf::Model model;
            ASSERT_TRUE(qelt_mesh_test::load_gltf(dir.file("out/" + level), model));
            ASSERT_EQ(model.images.size(), 1u);
            const tinygltf::Image& image = model.images[0];
            if (c.held) {
                EXPECT_GE(image.bufferView, 0);
                EXPECT_EQ(image.mimeType, c.bytes[0] == '\x89' ? "image/png" : "image/jpeg");
            } else {
                EXPECT_EQ(image.uri, "skin.dat");
                EXPECT_EQ(qelt_mesh_test::read_file_bytes(dir.file("out/skin.dat")), c.bytes);
            }
        }
    }
}

// Existing outputs stop the run before anything is written, unless --force;
// outputs made from the same input with the same options are skipped.
TEST(BatchOutput, NoOverwriteWithoutForceAndUpToDateSkipped) {
    TempDir dir;
    std::string input = dir.file("ball.obj");
    qelt_mesh_test::write_file(input, qelt_mesh_test::sphere_obj(8, 12));
    std::string other = dir.file("quad.obj");
    qelt_mesh_test::write_file(other, qelt_mesh_test::quad_obj());
    std::string level = dir.file("out/ball_lod1.obj");
    ASSERT_EQ(qelt_mesh_test::run_lod_mesh({"--lods", "0.5", "-o", dir.file("out"), input}).status, 0);
    std::string first = qelt_mesh_test::read_file_bytes(level);

    qelt_test::ProcessResult same = qelt_mesh_test::run_lod_mesh({"--lods", "0.5", "-o", dir.file("out"), input});
    EXPECT_EQ(same.status, 0);
    EXPECT_EQ(same.out, input + ": up to date, skipped (give --force to write it again)\n");
    // Asking for a report runs the input again for the report's figures,
    // and its up-to-date level comes out the same.
    qelt_test::ProcessResult pictured = qelt_mesh_test::run_lod_mesh(
        {"--lods", "0.5", "--report", dir.file("chain.html"), "-o", dir.file("out"), input});
    EXPECT_EQ(pictured.status, 0) << pictured.err;
    EXPECT_EQ(qelt_mesh_test::list_dir(dir.file(".")),
              (std::vector<std::string>{"ball.obj", "chain.html", "out", "quad.obj"}));
    EXPECT_EQ(qelt_mesh_test::read_file_bytes(level), first);
    std::remove(dir.file("chain.html").c_str());

    // Other options: refused, and the other input's levels not written either.
    qelt_test::ProcessResult changed =
        qelt_mesh_test::run_lod_mesh({"--lods", "0.4", "-o", dir.file("out"), other, input});
    EXPECT_EQ(changed.status, 2);
    EXPECT_EQ(changed.err, "qelt-lod-mesh: " + level + " exists (give --force to replace it)\n");
    EXPECT_EQ(changed.out, "");
    EXPECT_EQ(qelt_mesh_test::list_dir(dir.file("out")), std::vector<std::string>{"ball_lod1.obj"});
    EXPECT_EQ(qelt_mesh_test::read_file_bytes(level), first);

    // A changed input is not up to date either.
    qelt_mesh_test::write_file(input, qelt_mesh_test::sphere_obj(8, 14));
    qelt_test::ProcessResult stale = qelt_mesh_test::run_lod_mesh({"--lods", "0.5", "-o", dir.file("out"), input});
    EXPECT_EQ(stale.status, 2);

    qelt_test::ProcessResult forced =
        qelt_mesh_test::run_lod_mesh({"--lods", "0.4", "--force", "-o", dir.file("out"), input});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_NE(qelt_mesh_test::read_file_bytes(level), first);
}

// Folders are scanned through subfolders, whose layout the outputs keep;
// a symbolic link to a folder is not followed. --json reports every input.
TEST(BatchOutput, FoldersAndJson) {
    TempDir dir;
    mkdir(dir.file("set").c_str(), 0755);
    mkdir(dir.file("set/sub").c_str(), 0755);
    mkdir(dir.file("elsewhere").c_str(), 0755);
    qelt_mesh_test::write_file(dir.file("set/ball.obj"), qelt_mesh_test::sphere_obj(8, 12));
    qelt_mesh_test::write_file(dir.file("set/sub/quad.OBJ"), qelt_mesh_test::quad_obj());
    qelt_mesh_test::write_file(dir.file("set/notes.txt"), "not a mesh");
    qelt_mesh_test::write_file(dir.file("elsewhere/far.obj"), qelt_mesh_test::quad_obj());
    ASSERT_EQ(symlink(dir.file("elsewhere").c_str(), dir.file("set/link").c_str()), 0);

    qelt_test::ProcessResult result = qelt_mesh_test::run_lod_mesh(
        {"--lods", "0.5,0.5", "--lock-border", "--json", "-o", dir.file("out"), dir.file("set")});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(qelt_mesh_test::list_dir(dir.file("out")), (std::vector<std::string>{"ball_lod1.obj", "ball_lod2.obj", "sub"}));
    EXPECT_EQ(qelt_mesh_test::list_dir(dir.file("out/sub")), (std::vector<std::string>{"quad_lod1.OBJ", "quad_lod2.OBJ"}));
    const std::string& json = result.out;
    EXPECT_EQ(json.find("far.obj"), std::string::npos);
    for (const char* field :
         {"\"input\": \"" , "\"status\": \"written\"", "\"asset_extent\": 2", "\"target_triangles\": 96",
          "\"triangles\": 192", "\"error_asset\": ", "\"error_units\": ", "\"simplifier_error\": ", "\"seconds\": ",
          "\"output\": \"", "\"missed\": null", "\"same_as\": 1", "\"source\": {\"triangles\": 192"})
        EXPECT_NE(json.find(field), std::string::npos) << field << "\n" << json;
    // With its border locked the quad keeps its two triangles: a miss, with
    // its reason.
    EXPECT_NE(json.find("\"target_triangles\": 1, \"triangles\": 2"), std::string::npos) << json;
    EXPECT_NE(json.find("\"missed\": \"seams/borders\""), std::string::npos) << json;

    // To a file instead, with nothing on stdout.
    qelt_test::ProcessResult to_file = qelt_mesh_test::run_lod_mesh(
        {"--lods", "0.5,0.5", "--lock-border", "--json=" + dir.file("report.json"), "-o", dir.file("out"), dir.file("set")});
    EXPECT_EQ(to_file.status, 0);
    EXPECT_EQ(to_file.out, "");
    EXPECT_NE(qelt_mesh_test::read_file_bytes(dir.file("report.json")).find("\"status\": \"skipped\""), std::string::npos);
}

// A request that simplifies to nothing (the tool refuses the empty result)
// keeps the previous level's geometry, with a note, instead of failing.
TEST(BatchOutput, CollapsedRequestKeepsThePreviousLevel) {
    TempDir dir;
    std::string input = dir.file("ball.obj");
    qelt_mesh_test::write_file(input, qelt_mesh_test::sphere_obj(8, 12));
    // The real tool for the first level, an empty result for the second
    // (its target, at byte 24 of the request, is the smaller).
    std::string collapsing = qelt_mesh_test::write_script(
        dir, "collapsing",
        "request=$(mktemp)\ncat >\"$request\"\n"
        "target=$(dd if=\"$request\" bs=1 skip=24 count=4 2>/dev/null | od -An -tu4 | tr -d ' ')\n"
        "if [ \"$target\" -lt 200 ]; then tool=" + qelt_mesh_test::fake_tool_path() + "; else tool=" +
            qelt_mesh_test::tool_path() + "; fi\n"
        "QELT_FAKE_RESULT='0 0' \"$tool\" <\"$request\"\nstatus=$?\nrm \"$request\"\nexit $status\n");
    qelt_test::ProcessResult result = qelt_mesh_test::run_lod_mesh(
        {"--tool", collapsing, "--lods", "0.8,0.1", "-j", "1", "-o", dir.file("out"), input});
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<qelt_mesh_test::LevelLine> rows = qelt_mesh_test::summary_rows(result.out);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2].triangles, rows[1].triangles);
    EXPECT_NE(result.out.find("target 19 missed: collapsed; same as level 1; the mesh collapsed to nothing; kept level 1's geometry"),
              std::string::npos)
        << result.out;
    EXPECT_EQ(qelt_mesh_test::read_file_bytes(dir.file("out/ball_lod2.obj")).substr(40),
              qelt_mesh_test::read_file_bytes(dir.file("out/ball_lod1.obj")).substr(40));
}

}  // namespace

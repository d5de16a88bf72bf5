// glTF levels through the real binary, from a skinned model the test makes:
// exact round trips in both containers, compaction, and everything that is
// not a simplified primitive carried over.
#include <gtest/gtest.h>

#include <set>

#include <sys/stat.h>

#include "level_summary.h"
#include "mesh/read/gltf_accessor.h"
#include "mesh_fixtures.h"
#include "mesh_test_files.h"

namespace {

using qelt_mesh_test::TempDir;

// Runs the mesh tool on generated glTF models and compares the level files it writes with their
// source, through accessor bytes and per-corner strings and not through file text. run_gltf writes
// the input, runs the tool and loads each level its summary reports, and the tests then check the
// result. Row 0 of the summary describes the source, so levels[l] and bytes[l] belong to rows[l +
// 1]. The fixture's first mesh holds two triangle primitives with materials 0 and 1, followed by a
// points primitive that must come through untouched.
struct GltfRun {
    qelt_test::ProcessResult result;
    std::vector<qelt_mesh_test::LevelLine> rows;
    tinygltf::Model source;
    std::vector<tinygltf::Model> levels;
    std::vector<std::string> bytes;
};

// Takes args by value because the output options and the input path are appended to them. Failures
// inside are non-fatal, since a function that returns a value cannot use ASSERT, so callers check
// the status and the number of levels before they index into the run.
GltfRun run_gltf(const TempDir& dir, bool binary, std::vector<std::string> args, int columns = 8, int rows = 16) {
    GltfRun run;
    // Input and output get separate folders, so that a listing of out/ shows just what the tool
    // wrote.
    std::string in_dir = dir.file("in");
    mkdir(in_dir.c_str(), 0755);
    std::string extension = binary ? ".glb" : ".gltf";
    std::string input = in_dir + "/strip" + extension;
    qelt_mesh_test::write_file(input, qelt_mesh_test::gltf_bytes(qelt_mesh_test::skinned_strip(columns, rows, "skin.png"), binary));
    // Plain text under a .png name: the tool has to pass the image on as bytes, as nothing here
    // could be decoded.
    qelt_mesh_test::write_file(in_dir + "/skin.png", "not decoded");
    EXPECT_TRUE(qelt_mesh_test::load_gltf(input, run.source));
    args.insert(args.end(), {"--separate", "-o", dir.file("out"), input});
    run.result = qelt_mesh_test::run_lod_mesh(args);
    run.rows = qelt_mesh_test::summary_rows(run.result.out);
    // Starts at 1 to skip the source row. If the run failed and printed no rows, the loop does not
    // run and levels stays empty.
    for (size_t level = 1; level < run.rows.size(); ++level) {
        std::string path = dir.file("out/strip_lod" + std::to_string(level) + extension);
        run.bytes.push_back(qelt_mesh_test::read_file_bytes(path));
        run.levels.emplace_back();
        EXPECT_TRUE(qelt_mesh_test::load_gltf(path, run.levels.back())) << path;
    }
    return run;
}

std::string accessor_bytes(const tinygltf::Model& model, int index) {
    qelt_mesh::DenseAccessor dense;
    // read_dense returns an empty string on success. The dense form packs the elements without
    // gaps, so two accessors can be compared even when their offsets and strides differ.
    if (!qelt_mesh::read_dense(model, index, dense).empty())
        return "unreadable";
    return std::string(dense.bytes.begin(), dense.bytes.end());
}

// What must come through a level unchanged: skin, animation, nodes,
// materials, the image (copied beside a .gltf level, held in a .glb one)
// and the points primitive.
void expect_carried_over(const tinygltf::Model& source, const tinygltf::Model& level) {
    // The ASSERTs guard the indexing that follows them, but they leave just this function; the
    // calling test carries on after a failure here.
    ASSERT_EQ(level.skins.size(), 1u);
    EXPECT_EQ(level.skins[0].joints, source.skins[0].joints);
    EXPECT_EQ(accessor_bytes(level, level.skins[0].inverseBindMatrices),
              accessor_bytes(source, source.skins[0].inverseBindMatrices));
    ASSERT_EQ(level.animations.size(), 1u);
    EXPECT_EQ(accessor_bytes(level, level.animations[0].samplers[0].input),
              accessor_bytes(source, source.animations[0].samplers[0].input));
    EXPECT_EQ(accessor_bytes(level, level.animations[0].samplers[0].output),
              accessor_bytes(source, source.animations[0].samplers[0].output));
    // Nodes are referred to by index, so the animation must still aim at node 2 and the skinned
    // node must still be node 0; dropping or reordering nodes would break both.
    EXPECT_EQ(level.animations[0].channels[0].target_node, 2);
    EXPECT_EQ(level.nodes.size(), source.nodes.size());
    EXPECT_EQ(level.nodes[0].skin, 0);
    EXPECT_EQ(level.materials.size(), 2u);
    ASSERT_EQ(level.images.size(), 1u);
    // A level takes one of two forms: an image without a URI must sit in a buffer view, and one
    // with a URI must keep the name of the file copied beside it.
    if (level.images[0].uri.empty())
        EXPECT_GE(level.images[0].bufferView, 0);
    else
        EXPECT_EQ(level.images[0].uri, "skin.png");
    // The points primitive is last in source and level alike, which also checks that primitives
    // keep their order.
    const tinygltf::Primitive& points = level.meshes[0].primitives.back();
    EXPECT_EQ(points.mode, TINYGLTF_MODE_POINTS);
    EXPECT_EQ(qelt_mesh_test::gltf_corners(level, points),
              qelt_mesh_test::gltf_corners(source, source.meshes[0].primitives.back()));
    // One buffer, and every accessor in it is used.
    EXPECT_EQ(level.buffers.size(), 1u);
    // Adds up the accessors the primitives refer to: one per attribute, one for indices if present
    // (the comparison counts as 0 or 1) and one per morph target. This fits a fixture whose
    // targets hold one attribute each and whose primitives share no accessor.
    size_t used = 0;
    for (const auto& primitive : level.meshes[0].primitives)
        used += primitive.attributes.size() + (primitive.indices >= 0) + primitive.targets.size();
    // Equality catches both leftovers from the source and accessors lost on the way. A fixture
    // with more animation samplers or skins would need a larger constant than 3.
    EXPECT_EQ(level.accessors.size(), used + 3);  // inverse binds, animation input and output
}

TEST(GltfLevels, FullLevelGivesBackEveryCornerExactly) {
    for (bool binary : {false, true}) {
        TempDir dir;
        // A ratio of 1 asks for a level with nothing removed, so any difference from the source
        // comes from reading and writing, not from simplifying.
        GltfRun run = run_gltf(dir, binary, {"--lods", "1"});
        ASSERT_EQ(run.result.status, 0) << run.result.err;
        EXPECT_EQ(run.result.err, "");
        ASSERT_EQ(run.levels.size(), 1u);
        const tinygltf::Model& level = run.levels[0];
        ASSERT_EQ(level.meshes.size(), 1u);
        ASSERT_EQ(level.meshes[0].primitives.size(), 3u);
        // Covers the two triangle primitives; the third, the points, is compared in
        // expect_carried_over.
        for (size_t p = 0; p < 2; ++p) {
            std::vector<std::string> corners = qelt_mesh_test::gltf_corners(level, level.meshes[0].primitives[p]);
            // Guards the comparison below, which two empty lists would also satisfy.
            EXPECT_FALSE(corners.empty());
            EXPECT_EQ(corners, qelt_mesh_test::gltf_corners(run.source, run.source.meshes[0].primitives[p]));
            EXPECT_EQ(level.meshes[0].primitives[p].material, int(p));
        }
        expect_carried_over(run.source, level);
        // 2 primitives of 8 x 8 quads over 9 x 9 vertices.
        EXPECT_EQ(run.rows[0].triangles, 256u);
        // 2 * 9 * 9 = 162, and likewise 2 * 8 * 8 * 2 = 256 triangles above. The level must report
        // the same vertex count, so writing it neither splits nor merges vertices.
        EXPECT_EQ(run.rows[0].vertices, 162u);
        EXPECT_EQ(run.rows[1].vertices, 162u);
        // A binary container starts with the four bytes "glTF" and a JSON one does not, so the
        // comparison has to equal the flag in both rounds.
        EXPECT_EQ(run.bytes[0].compare(0, 4, "glTF") == 0, binary);
    }
}

TEST(GltfLevels, LevelsShrinkAndKeepOnlySourceVertices) {
    for (bool binary : {false, true}) {
        TempDir dir;
        // --keep-vertices makes the subset check below valid: without it the kept vertices are
        // moved and their corners no longer match the source.
        GltfRun run = run_gltf(dir, binary, {"--keep-vertices", "--lods", "0.5,0.2"}, 16, 32);
        ASSERT_EQ(run.result.status, 0) << run.result.err;
        ASSERT_EQ(run.levels.size(), 2u);
        std::string extension = binary ? ".glb" : ".gltf";
        std::vector<std::string> files = {"strip_lod1" + extension, "strip_lod2" + extension};
        // A .gltf level refers to the image by name and needs the copy beside it, while a .glb
        // holds it. The name goes in front because "skin.png" sorts before "strip_lod1". Comparing
        // the whole listing also catches stray files.
        if (!binary)
            files.insert(files.begin(), "skin.png");
        EXPECT_EQ(qelt_mesh_test::list_dir(dir.file("out")), files);
        size_t source_size = qelt_mesh_test::read_file_bytes(dir.file("in/strip" + extension)).size();
        for (size_t l = 0; l < run.levels.size(); ++l) {
            const tinygltf::Model& level = run.levels[l];
            expect_carried_over(run.source, level);
            size_t triangles = 0, vertices = 0;
            for (const tinygltf::Primitive& primitive : level.meshes[0].primitives) {
                // Points are not simplified and are checked above, so they are left out of the
                // triangle and vertex sums.
                if (primitive.mode != TINYGLTF_MODE_TRIANGLES)
                    continue;
                // Matched to its source primitive by material.
                const tinygltf::Primitive& original = run.source.meshes[0].primitives[size_t(primitive.material)];
                std::vector<std::string> source_corners = qelt_mesh_test::gltf_corners(run.source, original);
                // Corners of the level must be a subset of these. A corner is compared as one
                // string over its attributes, so a vertex that mixed values from two source
                // vertices would be caught.
                std::set<std::string> allowed(source_corners.begin(), source_corners.end());
                std::vector<std::string> corners = qelt_mesh_test::gltf_corners(level, primitive);
                for (const std::string& corner : corners)
                    EXPECT_TRUE(allowed.count(corner)) << "level " << l + 1;
                // Compaction: vertices that no remaining triangle uses must be gone from the
                // level's accessors.
                EXPECT_EQ(qelt_mesh_test::gltf_unused_vertices(level, primitive), 0u);
                // Three corners make one triangle.
                triangles += corners.size() / 3;
                const tinygltf::Accessor& position = level.accessors[size_t(primitive.attributes.at("POSITION"))];
                vertices += position.count;
                // Bounds describe the kept positions.
                std::string raw = accessor_bytes(level, primitive.attributes.at("POSITION"));
                // Starts beyond any coordinate of the fixture, so the first value replaces both
                // ends. The bytes are packed 32-bit floats in x, y, z order, so float i belongs to
                // axis i % 3: float 7 is the y of the third vertex.
                std::vector<double> low(3, 1e30), high(3, -1e30);
                for (size_t i = 0; i < raw.size() / 4; ++i) {
                    float value;
                    // memcpy reads the float without assuming that the string's bytes are aligned
                    // for it.
                    std::memcpy(&value, raw.data() + 4 * i, 4);
                    // The type is spelled out because low holds doubles and value is a float, from
                    // which std::min could not deduce one type.
                    low[i % 3] = std::min<double>(low[i % 3], value);
                    high[i % 3] = std::max<double>(high[i % 3], value);
                }
                // Exact comparison is intended: a float widens to double without loss, so the
                // bounds must survive being written as text and read back.
                EXPECT_EQ(position.minValues, low);
                EXPECT_EQ(position.maxValues, high);
            }
            EXPECT_EQ(run.rows[l + 1].triangles, triangles);
            EXPECT_EQ(run.rows[l + 1].vertices, vertices);
            // rows[l] is the level before this one, or the source when l is 0, so triangle counts
            // must fall strictly from step to step.
            EXPECT_LT(triangles, run.rows[l].triangles);
            EXPECT_LT(run.bytes[l].size(), source_size);
        }
    }
}

}  // namespace

namespace {

// A .gltf whose buffer is a separate .bin file and whose image is a data
// URI: the level holds both itself, one file per level.
TEST(GltfLevels, ExternalBuffersAndEmbeddedImagesEndUpInTheLevel) {
    TempDir dir;
    // The 16 bytes that the base64 text in the next line encodes. The leading byte is not valid
    // UTF-8, so treating the image as text would show.
    const std::string png = "\x89PNG not decoded";
    tinygltf::Model model = qelt_mesh_test::skinned_strip(4, 8, "data:image/png;base64,iVBORyBub3QgZGVjb2RlZA==");
    std::string json = qelt_mesh_test::gltf_bytes(model, false);
    // Matches the buffer's URI and not the image's, which starts with data:image/png. Base64
    // contains no quote, so the next one ends the URI and everything between is replaced by the
    // file name.
    size_t start = json.find("data:application/octet-stream;base64,");
    ASSERT_NE(start, std::string::npos);
    size_t end = json.find('"', start);
    json.replace(start, end - start, "strip.bin");
    qelt_mesh_test::write_file(dir.file("strip.gltf"), json);
    // Writes the bytes the data URI held, so the model is the same and just the place of its
    // buffer has changed.
    qelt_mesh_test::write_file(dir.file("strip.bin"),
                               std::string(model.buffers[0].data.begin(), model.buffers[0].data.end()));

    qelt_test::ProcessResult result =
        qelt_mesh_test::run_lod_mesh({"--lods", "0.5", "--separate", "-o", dir.file("out"), dir.file("strip.gltf")});
    ASSERT_EQ(result.status, 0) << result.err;
    // One entry in the whole folder: neither a .bin nor an image file may be written beside the
    // level.
    EXPECT_EQ(qelt_mesh_test::list_dir(dir.file("out")), std::vector<std::string>{"strip_lod1.gltf"});
    tinygltf::Model level;
    ASSERT_TRUE(qelt_mesh_test::load_gltf(dir.file("out/strip_lod1.gltf"), level));
    ASSERT_EQ(level.buffers.size(), 1u);
    // rfind with position 0 can match just at the start, so this tests for a prefix.
    EXPECT_EQ(level.buffers[0].uri.rfind("data:application/octet-stream;base64,", 0), 0u);
    ASSERT_EQ(level.images.size(), 1u);
    const tinygltf::Image& image = level.images[0];
    EXPECT_EQ(image.uri, "");
    EXPECT_EQ(image.mimeType, "image/png");
    ASSERT_GE(image.bufferView, 0);
    const tinygltf::BufferView& view = level.bufferViews[size_t(image.bufferView)];
    // The view's byteLength has to be exactly the image's 16 bytes; padding counted into it would
    // make the comparison below fail.
    const auto& data = level.buffers[size_t(view.buffer)].data;
    EXPECT_EQ(std::string(data.begin() + long(view.byteOffset), data.begin() + long(view.byteOffset + view.byteLength)),
              png);
}

// Two meshes share a --triangles count in proportion to their size.
TEST(GltfLevels, MeshesShareATriangleCount) {
    TempDir dir;
    tinygltf::Model model = qelt_mesh_test::skinned_strip(8, 16, "skin.png");
    // The copy refers to the same accessors as the first mesh, so the two are equal in size and
    // should get equal shares.
    model.meshes.push_back(model.meshes[0]);
    model.meshes[1].name = "Copy";
    tinygltf::Node copy;
    copy.mesh = 1;
    model.nodes.push_back(copy);
    // The new node is listed in the scene as well, which makes the second mesh part of what is
    // drawn.
    model.scenes[0].nodes.push_back(int(model.nodes.size() - 1));
    std::string input = dir.file("two.glb");
    qelt_mesh_test::write_file(input, qelt_mesh_test::gltf_bytes(model, true));
    qelt_test::ProcessResult result = qelt_mesh_test::run_lod_mesh({"--triangles", "200", "--separate", "-o", dir.file("out"), input});
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<qelt_mesh_test::LevelLine> rows = qelt_mesh_test::summary_rows(result.out);
    ASSERT_EQ(rows.size(), 2u);
    // Two meshes of 256 triangles each. The points primitives add nothing to the count.
    EXPECT_EQ(rows[0].triangles, 512u);
    EXPECT_LE(rows[1].triangles, 200u);
    tinygltf::Model level;
    ASSERT_TRUE(qelt_mesh_test::load_gltf(dir.file("out/two_lod1.glb"), level));
    ASSERT_EQ(level.meshes.size(), 2u);
    size_t per_mesh[2] = {0, 0};
    for (size_t m = 0; m < 2; ++m)
        for (const tinygltf::Primitive& primitive : level.meshes[m].primitives)
            if (primitive.mode == TINYGLTF_MODE_TRIANGLES)
                per_mesh[m] += qelt_mesh_test::gltf_corners(level, primitive).size() / 3;
    // Ties the summary to the file: the triangles counted in the level must equal the number the
    // tool printed.
    EXPECT_EQ(per_mesh[0] + per_mesh[1], rows[1].triangles);
    // Equal meshes split 200 into at most 100 each. The lower bound of 50 below catches a split
    // that starves one mesh while the total still fits.
    EXPECT_LE(per_mesh[0], 100u);
    EXPECT_LE(per_mesh[1], 100u);
    EXPECT_GT(per_mesh[0], 50u);
    EXPECT_GT(per_mesh[1], 50u);
}

}  // namespace

namespace {

// A primitive's corners in the attributes that a moved level keeps as its
// source vertex's own: every attribute but POSITION, NORMAL and TEXCOORD_n,
// and every morph target.
std::set<std::string> own_corners(const tinygltf::Model& model, tinygltf::Primitive primitive) {
    // The primitive came in by value, so erasing changes a local copy. Erasing a name that is
    // absent does nothing, which lets one list serve primitives with one or two texture coordinate
    // sets.
    for (const char* moved : {"POSITION", "NORMAL", "TEXCOORD_0", "TEXCOORD_1"})
        primitive.attributes.erase(moved);
    std::vector<std::string> corners = qelt_mesh_test::gltf_corners(model, primitive);
    // A set, because the question is whether a combination occurs in the source, not how often or
    // in what order.
    return std::set<std::string>(corners.begin(), corners.end());
}

std::vector<std::string> positions_of(const tinygltf::Model& model, const tinygltf::Primitive& from) {
    tinygltf::Primitive primitive = from;
    // Reduces the copy to its positions but keeps its indices, so the corner strings differ just
    // where positions or triangles do.
    primitive.attributes = {{"POSITION", from.attributes.at("POSITION")}};
    primitive.targets.clear();
    return qelt_mesh_test::gltf_corners(model, primitive);
}

}  // namespace

// By default a file per level moves the vertices it keeps: as many
// triangles as with --keep-vertices (not the same ones: it crosses seams,
// in steps), other positions, and each vertex's
// joints, weights, colour and morph target deltas exactly its source
// vertex's (never blended). The Khronos validator checks such levels too
// (lod_file_cli_validator).
TEST(GltfLevels, MovedLevelsKeepEachVertexsSkinColourAndMorphTargets) {
    for (bool binary : {false, true}) {
        TempDir moved_dir, kept_dir;
        GltfRun moved = run_gltf(moved_dir, binary, {"--lods", "0.5,0.2"}, 16, 32);
        GltfRun kept = run_gltf(kept_dir, binary, {"--keep-vertices", "--lods", "0.5,0.2"}, 16, 32);
        ASSERT_EQ(moved.result.status, 0) << moved.result.err;
        ASSERT_EQ(kept.result.status, 0) << kept.result.err;
        ASSERT_EQ(moved.levels.size(), 2u);
        ASSERT_EQ(kept.levels.size(), 2u);
        for (size_t l = 0; l < moved.levels.size(); ++l) {
            SCOPED_TRACE("level " + std::to_string(l + 1));
            // The two modes reach a target along different paths, so their counts may differ by 1
            // percent plus one triangle: with 500 kept triangles, by up to 6.
            EXPECT_NEAR(double(moved.rows[l + 1].triangles), double(kept.rows[l + 1].triangles),
                        0.01 * double(kept.rows[l + 1].triangles) + 1.0);
            expect_carried_over(moved.source, moved.levels[l]);
            const tinygltf::Mesh& level = moved.levels[l].meshes[0];
            const tinygltf::Mesh& source = moved.source.meshes[0];
            ASSERT_EQ(level.primitives.size(), source.primitives.size());
            // Stops before the last primitive, the points, which are not moved. Writing p + 1 <
            // size also avoids an unsigned underflow if the list were empty.
            for (size_t p = 0; p + 1 < level.primitives.size(); ++p) {
                // A level's vertex must match one source vertex in skin, colour and morph targets
                // taken together. Blending two vertices would give a combination that is not in
                // this set.
                std::set<std::string> known = own_corners(moved.source, source.primitives[p]);
                for (const std::string& corner : own_corners(moved.levels[l], level.primitives[p]))
                    EXPECT_TRUE(known.count(corner)) << "primitive " << p << " has a vertex no source vertex has";
                // Shows that the default differs from --keep-vertices at all; without it the test
                // would also pass if no vertex had been moved.
                EXPECT_NE(positions_of(moved.levels[l], level.primitives[p]),
                          positions_of(kept.levels[l], kept.levels[l].meshes[0].primitives[p]));
            }
        }
    }
}

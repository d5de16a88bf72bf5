// OBJ levels through the real binary: exact round trips, compaction, the
// groups a level keeps, and the flags that reach the tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include <sys/stat.h>

#include "level_summary.h"
#include "mesh_fixtures.h"
#include "mesh_test_files.h"

namespace {

using qelt_mesh_test::ObjCorner;
using qelt_mesh_test::ObjMesh;
using qelt_mesh_test::TempDir;

struct ObjRun {
    qelt_test::ProcessResult result;
    std::vector<qelt_mesh_test::LevelLine> rows;
    std::vector<ObjMesh> levels;  // read back, in order
    std::vector<std::string> texts;
};

// Writes text as in/NAME.obj, runs qelt-lod-mesh on it into out/ with args,
// and reads every level back.
ObjRun run_obj(const TempDir& dir, const std::string& name, const std::string& text,
               std::vector<std::string> args) {
    std::string in_dir = dir.file("in");
    mkdir(in_dir.c_str(), 0755);
    std::string input = in_dir + "/" + name + ".obj";
    qelt_mesh_test::write_file(input, text);
    args.insert(args.end(), {"-o", dir.file("out"), input});
    ObjRun run;
    run.result = qelt_mesh_test::run_lod_mesh(args);
    run.rows = qelt_mesh_test::summary_rows(run.result.out);
    for (size_t level = 1; level < run.rows.size(); ++level) {
        std::string path = dir.file("out/" + name + "_lod" + std::to_string(level) + ".obj");
        run.texts.push_back(qelt_mesh_test::read_file_bytes(path));
        run.levels.push_back(qelt_mesh_test::read_obj_text(run.texts.back()));
    }
    return run;
}

std::set<ObjCorner> corner_set(const ObjMesh& mesh) {
    return std::set<ObjCorner>(mesh.corners.begin(), mesh.corners.end());
}

TEST(ObjLevels, FullLevelsGiveBackEveryCornerExactly) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"quad", qelt_mesh_test::quad_obj(), {"--lods", "1"}},
        {"cube", qelt_mesh_test::cube_obj(false), {"--lods", "1"}},
        {"colored", qelt_mesh_test::cube_obj(true), {"--lods", "1"}},
        {"counted", qelt_mesh_test::cube_obj(false), {"--triangles", "500"}},
        {"geometry_only", qelt_mesh_test::cube_obj(true), {"--lods", "1", "--normal-weight", "0", "--uv-weight", "0"}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        ObjMesh source = qelt_mesh_test::read_obj_text(c.text);
        ObjRun run = run_obj(dir, c.name, c.text, c.args);
        ASSERT_EQ(run.result.status, 0) << c.name << run.result.err;
        EXPECT_EQ(run.result.err, "") << c.name;
        ASSERT_EQ(run.levels.size(), 1u) << c.name;
        ASSERT_TRUE(run.levels[0].ok) << c.name;
        EXPECT_EQ(run.levels[0].corners, source.corners) << c.name;
        EXPECT_EQ(run.levels[0].positions, source.positions) << c.name;
        EXPECT_EQ(run.levels[0].texcoords, source.texcoords) << c.name;
        EXPECT_EQ(run.levels[0].normals, source.normals) << c.name;
        EXPECT_EQ(run.rows[1].triangles, source.corners.size() / 3) << c.name;
    }
}

TEST(ObjLevels, CubeCornersSplitAtSeamsAndPolygonsBecomeTriangles) {
    TempDir dir;
    ObjRun run = run_obj(dir, "cube", qelt_mesh_test::cube_obj(false), {"--lods", "1"});
    ASSERT_EQ(run.rows.size(), 2u);
    // 8 positions, each in three faces with their own texture coordinates
    // and normals: 24 vertices, 12 triangles.
    EXPECT_EQ(run.rows[0].vertices, 24u);
    EXPECT_EQ(run.rows[0].triangles, 12u);
    EXPECT_EQ(run.rows[1].vertices, 24u);
}

TEST(ObjLevels, LevelsShrinkAndKeepOnlySourceCorners) {
    TempDir dir;
    std::string text = qelt_mesh_test::sphere_obj(16, 24);
    ObjMesh source = qelt_mesh_test::read_obj_text(text);
    std::set<ObjCorner> source_corners = corner_set(source);
    ObjRun run = run_obj(dir, "ball", text, {"--keep-vertices", "--lods", "0.5,0.25,0.1"});
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    EXPECT_EQ(run.result.err, "");
    EXPECT_EQ(qelt_mesh_test::list_dir(dir.file("out")),
              (std::vector<std::string>{"ball_lod1.obj", "ball_lod2.obj", "ball_lod3.obj"}));
    ASSERT_EQ(run.rows.size(), 4u);
    EXPECT_EQ(run.rows[0].triangles, source.corners.size() / 3);
    const double ratios[] = {0.5, 0.25, 0.1};
    for (size_t l = 0; l < run.levels.size(); ++l) {
        const ObjMesh& level = run.levels[l];
        ASSERT_TRUE(level.ok);
        size_t triangles = level.corners.size() / 3;
        EXPECT_EQ(run.rows[l + 1].triangles, triangles);
        EXPECT_LE(triangles, static_cast<size_t>(std::lround(ratios[l] * double(run.rows[0].triangles))));
        EXPECT_LT(triangles, run.rows[l].triangles);
        EXPECT_EQ(run.rows[l + 1].file, dir.file("out/ball_lod" + std::to_string(l + 1) + ".obj"));
        // Every corner is one of the source's, under the same material,
        // with its values exactly as read from the source.
        for (const ObjCorner& corner : level.corners)
            EXPECT_TRUE(source_corners.count(corner)) << "level " << l + 1;
        std::set<ObjCorner> distinct = corner_set(level);
        EXPECT_EQ(run.rows[l + 1].vertices, distinct.size());
        // Compacted: nothing unused is written.
        EXPECT_EQ(level.unused_positions + level.unused_texcoords + level.unused_normals, 0u);
        EXPECT_EQ(level.mtllibs, std::vector<std::string>{"ball.mtl"});  // not there to copy: a bare name
        EXPECT_NE(run.texts[l].find("\no Ball\n"), std::string::npos);
        EXPECT_NE(run.texts[l].find("\ns 1\n"), std::string::npos);
        EXPECT_GE(run.rows[l + 1].error, run.rows[l].error);
        // The sphere's longest side is 2 units.
        EXPECT_NEAR(run.rows[l + 1].error_units, 2.0 * run.rows[l + 1].error, 1e-3 * run.rows[l + 1].error + 1e-6);
    }
}

TEST(ObjLevels, TriangleCountsAndErrorLimitSetTheTarget) {
    TempDir dir;
    std::string text = qelt_mesh_test::sphere_obj(16, 24);
    ObjRun counted = run_obj(dir, "ball", text, {"--triangles", "200,100"});
    ASSERT_EQ(counted.rows.size(), 3u) << counted.result.err;
    EXPECT_LE(counted.rows[1].triangles, 200u);
    EXPECT_GT(counted.rows[1].triangles, 150u);
    EXPECT_LE(counted.rows[2].triangles, 100u);
    EXPECT_EQ(counted.rows[1].target, "200");

    TempDir other;
    ObjRun limited = run_obj(other, "ball", text, {"--lods", "0", "--error", "0.002"});
    ASSERT_EQ(limited.rows.size(), 2u) << limited.result.err;
    EXPECT_LE(limited.rows[1].error, 0.002);
    EXPECT_GT(limited.rows[1].triangles, 60u);
}

// An open wavy grid: with the border locked, every border corner survives.
std::string grid_obj(int cells) {
    std::string text;
    for (int y = 0; y <= cells; ++y)
        for (int x = 0; x <= cells; ++x)
            text += "v " + std::to_string(x) + " " + std::to_string(y) + " " +
                    std::to_string(0.3 * std::sin(0.7 * x) * std::cos(0.5 * y)) + "\n";
    for (int y = 0; y < cells; ++y) {
        for (int x = 0; x < cells; ++x) {
            int v = y * (cells + 1) + x + 1;
            text += "f " + std::to_string(v) + " " + std::to_string(v + 1) + " " + std::to_string(v + cells + 2) +
                    " " + std::to_string(v + cells + 1) + "\n";
        }
    }
    return text;
}

TEST(ObjLevels, LockBorderKeepsEveryBorderVertex) {
    const int cells = 12;
    auto border_corners = [](const ObjMesh& mesh) {
        std::set<std::pair<float, float>> border;
        for (const ObjCorner& c : mesh.corners)
            if (c.values[0] == 0 || c.values[0] == cells || c.values[1] == 0 || c.values[1] == cells)
                border.insert({c.values[0], c.values[1]});
        return border.size();
    };
    TempDir locked_dir, free_dir;
    ObjRun locked = run_obj(locked_dir, "grid", grid_obj(cells), {"--lods", "0.1", "--lock-border"});
    ObjRun free = run_obj(free_dir, "grid", grid_obj(cells), {"--lods", "0.1"});
    ASSERT_EQ(locked.levels.size(), 1u) << locked.result.err;
    ASSERT_EQ(free.levels.size(), 1u) << free.result.err;
    EXPECT_EQ(border_corners(locked.levels[0]), size_t(4 * cells));
    EXPECT_LT(border_corners(free.levels[0]), size_t(4 * cells));
}

}  // namespace

namespace {

// A corner's normal and material: what a moved level keeps of its source
// vertex (normals carry no weight by default).
std::set<std::pair<std::vector<float>, std::string>> shading_of(const ObjMesh& mesh) {
    std::set<std::pair<std::vector<float>, std::string>> out;
    for (const ObjCorner& corner : mesh.corners)
        out.insert({std::vector<float>(corner.values.end() - 3, corner.values.end()), corner.material});
    return out;
}

}  // namespace

// Edges drawn by one triangle only, told apart by their end positions.
size_t open_edges(const ObjMesh& mesh) {
    std::vector<float> corners;
    for (const ObjCorner& corner : mesh.corners)
        corners.insert(corners.end(), corner.values.begin(), corner.values.begin() + 3);
    return qelt_mesh_test::open_edges(corners);
}

// Moved levels let collapses cross UV seams: the level still keeps both
// materials and stays closed where they meet and along the seam, and
// --keep-seams gives other corners. (Which vertices are protected from
// crossing is BuildRequests.VertexFlagsProtectWhereSeamsMustNotBeCrossed.)
TEST(ObjLevels, MovedLevelsCrossUvSeamsButNotMaterialBorders) {
    // The ball with a texture of its own for the band: its faces take
    // copies of the texture coordinates, moved aside, so that its border
    // with the cap is a seam too.
    std::string ball = qelt_mesh_test::sphere_obj(16, 24), text, band_texcoords;
    size_t texcoords = 0;
    bool band = false;
    for (size_t at = 0, end; at < ball.size(); at = end + 1) {
        end = ball.find('\n', at);
        std::string line = ball.substr(at, end - at);
        if (line.rfind("vt ", 0) == 0) {
            ++texcoords;
            band_texcoords += "vt " + std::to_string(0.01 + std::stod(line.substr(3))) + line.substr(line.find(' ', 3)) + "\n";
        }
        band = band || line == "usemtl Band";
        if (band && line.rfind("f ", 0) == 0) {
            std::string face = "f";
            for (size_t c = 2, next; c < line.size(); c = next + 1) {
                next = std::min(line.find(' ', c), line.size());
                std::string corner = line.substr(c, next - c);
                size_t slash = corner.find('/'), second = corner.find('/', slash + 1);
                int vt = std::stoi(corner.substr(slash + 1, second - slash - 1)) + int(texcoords);
                face += " " + corner.substr(0, slash + 1) + std::to_string(vt) + corner.substr(second);
            }
            line = face;
        }
        text += line + "\n";
    }
    text += band_texcoords;
    TempDir crossed_dir, kept_dir;
    ObjRun crossed = run_obj(crossed_dir, "ball", text, {"--lods", "0.5,0.25"});
    ObjRun kept = run_obj(kept_dir, "ball", text, {"--keep-seams", "--lods", "0.5,0.25"});
    ASSERT_EQ(crossed.result.status, 0) << crossed.result.err;
    ASSERT_EQ(kept.result.status, 0) << kept.result.err;
    ASSERT_EQ(crossed.levels.size(), 2u);
    for (size_t l = 0; l < 2; ++l) {
        SCOPED_TRACE("level " + std::to_string(l + 1));
        std::set<std::string> materials;
        for (const ObjCorner& corner : crossed.levels[l].corners)
            materials.insert(corner.material);
        EXPECT_EQ(materials, (std::set<std::string>{"Band", "Cap"}));
        EXPECT_EQ(open_edges(crossed.levels[l]), 0u);
        EXPECT_EQ(open_edges(kept.levels[l]), 0u);
        EXPECT_NE(corner_set(crossed.levels[l]), corner_set(kept.levels[l]));
    }
}

// By default OBJ levels move the vertices they keep (and their texture
// coordinates): the same triangles as with --keep-vertices, other
// positions, every material and, with normals unweighed, almost every
// normal still a source corner's (a normal the level's faces turned from is
// the level's own; here a few at the poles), nothing unused written, and
// the same bytes on a second run.
TEST(ObjLevels, MovedLevelsKeepTrianglesNormalsAndMaterials) {
    std::string text = qelt_mesh_test::sphere_obj(16, 24);
    ObjMesh source = qelt_mesh_test::read_obj_text(text);
    TempDir moved_dir, kept_dir, again_dir;
    ObjRun moved = run_obj(moved_dir, "ball", text, {"--normal-weight", "0", "--lods", "0.5,0.2"});
    ObjRun kept = run_obj(kept_dir, "ball", text, {"--normal-weight", "0", "--keep-vertices", "--lods", "0.5,0.2"});
    ObjRun again = run_obj(again_dir, "ball", text, {"--normal-weight", "0", "--lods", "0.5,0.2"});
    ASSERT_EQ(moved.result.status, 0) << moved.result.err;
    ASSERT_EQ(kept.result.status, 0) << kept.result.err;
    ASSERT_EQ(moved.levels.size(), 2u);
    ASSERT_EQ(kept.levels.size(), 2u);
    auto known = shading_of(source);
    for (size_t l = 0; l < moved.levels.size(); ++l) {
        SCOPED_TRACE("level " + std::to_string(l + 1));
        const ObjMesh& level = moved.levels[l];
        ASSERT_TRUE(level.ok);
        EXPECT_EQ(level.corners.size(), kept.levels[l].corners.size());
        EXPECT_EQ(moved.rows[l + 1].triangles, kept.rows[l + 1].triangles);
        size_t own = 0;
        for (const auto& shading : shading_of(level)) {
            own += known.count(shading) == 0;
            EXPECT_TRUE(std::any_of(known.begin(), known.end(), [&](const auto& k) { return k.second == shading.second; }))
                << "a material the source does not have";
        }
        EXPECT_LT(own, level.corners.size() / 50) << "normals the source does not have";
        EXPECT_NE(corner_set(level), corner_set(kept.levels[l]));
        EXPECT_EQ(level.unused_positions + level.unused_texcoords + level.unused_normals, 0u);
        EXPECT_EQ(moved.texts[l].substr(moved.texts[l].find('\n', moved.texts[l].find('\n') + 1)),
                  again.texts[l].substr(again.texts[l].find('\n', again.texts[l].find('\n') + 1)));
    }

    // Weighed (the default), the normals move with their vertices: unit
    // length, most of them none of the source's, each facing its triangle.
    TempDir weighed_dir;
    ObjRun weighed = run_obj(weighed_dir, "ball", text, {"--lods", "0.5,0.2"});
    ASSERT_EQ(weighed.result.status, 0) << weighed.result.err;
    for (const ObjMesh& level : weighed.levels) {
        ASSERT_TRUE(level.ok);
        size_t own = 0;
        for (size_t c = 0; c < level.corners.size(); ++c) {
            const std::vector<float>& v = level.corners[c].values;
            const float* n = &v[v.size() - 3];
            EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0f, 1e-4f);
            // The ball's centre is the origin: its outward direction is
            // the corner's position.
            EXPECT_GT(n[0] * v[0] + n[1] * v[1] + n[2] * v[2], 0.0f);
            own += known.count({std::vector<float>(n, n + 3), level.corners[c].material}) == 0;
        }
        EXPECT_GT(own, level.corners.size() / 2);
    }
}

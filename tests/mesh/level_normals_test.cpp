// The normals of levels whose vertices moved: where the source's no longer
// suit the level's faces (a rolled lip simplified away leaves its normals
// pointing up on a band that faces out) they give way to the level's own,
// and hard edges stay hard.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "mesh_fixtures.h"
#include "mesh_test_files.h"

namespace {

struct Vec {
    double x, y, z;
};

Vec at(const std::vector<float>& values, size_t first) { return {values[first], values[first + 1], values[first + 2]}; }
Vec minus(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

double degrees_between(Vec a, Vec b) {
    double cosine = dot(a, b) / std::sqrt(dot(a, a) * dot(b, b));
    return std::acos(std::max(-1.0, std::min(1.0, cosine))) * 180.0 / 3.14159265358979;
}

// Writes text as STEM.obj and reads back the levels made of it at lods
// (by default, files of one level: their vertices move).
std::vector<qelt_mesh_test::ObjMesh> levels_of(const std::string& text, const std::string& stem,
                                               const std::string& lods, std::vector<std::string> args = {}) {
    qelt_mesh_test::TempDir dir;
    qelt_mesh_test::write_file(dir.file(stem + ".obj"), text);
    args.insert(args.end(), {"--lods", lods, "-o", dir.file("lods"), dir.file(stem + ".obj")});
    qelt_test::ProcessResult result = qelt_mesh_test::run_lod_mesh(args);
    EXPECT_EQ(result.status, 0) << result.err;
    std::vector<qelt_mesh_test::ObjMesh> levels;
    for (int l = 1; result.status == 0 && l <= 1 + int(std::count(lods.begin(), lods.end(), ',')); ++l)
        levels.push_back(qelt_mesh_test::read_obj_text(
            qelt_mesh_test::read_file_bytes(dir.file("lods/" + stem + "_lod" + std::to_string(l) + ".obj"))));
    return levels;
}

TEST(LevelNormals, MovedLevelsShadeTheirOwnFacesAndKeepHardEdges) {
    std::vector<qelt_mesh_test::ObjMesh> levels = levels_of(qelt_mesh_test::band_and_box_obj(), "band", "0.25,0.1");
    ASSERT_EQ(levels.size(), 2u);
    for (size_t l = 0; l < levels.size(); ++l) {
        SCOPED_TRACE("level " + std::to_string(l + 1));
        const qelt_mesh_test::ObjMesh& level = levels[l];
        ASSERT_TRUE(level.ok);
        size_t band_corners = 0, box_corners = 0, askew = 0, away = 0;
        double worst_box = 0.0;
        for (size_t t = 0; t + 2 < level.corners.size(); t += 3) {
            Vec p[3], n[3];
            for (size_t k = 0; k < 3; ++k) {
                ASSERT_EQ(level.corners[t + k].values.size(), 6u);
                p[k] = at(level.corners[t + k].values, 0);
                n[k] = at(level.corners[t + k].values, 3);
            }
            Vec face = cross(minus(p[1], p[0]), minus(p[2], p[0]));
            bool box = std::hypot(p[0].x, p[0].y) < 0.9;
            for (size_t k = 0; k < 3; ++k) {
                double angle = degrees_between(face, n[k]);
                if (box) {
                    ++box_corners;
                    worst_box = std::max(worst_box, angle);
                } else {
                    ++band_corners;
                    askew += angle > 60.0;
                    away += angle > 90.0;
                }
            }
        }
        ASSERT_GT(band_corners, 0u);
        ASSERT_GT(box_corners, 0u);
        // With the source's normals: 13 % and 49 % of the band's corners
        // more than 60 degrees from their triangle's, 2.3 % and 6.8 % facing
        // away from it; now 0.5 % and 4.9 %, and two corners of 510 facing
        // away at 10 % (a lip kept as a fold, which no one normal suits).
        EXPECT_LT(double(askew) / double(band_corners), 0.1) << askew << " of " << band_corners;
        EXPECT_LE(double(away) / double(band_corners), 0.01) << away << " of " << band_corners;
        // Each side of the box shaded flat by its own normal (its vertices
        // moved a little, so not to the bit); averaged across its edges, a
        // corner would be 55 degrees off.
        EXPECT_LT(worst_box, 15.0);
    }
}

// A low-poly file may ship normals well off its faces (a converted game
// model's rough ones): a level that turns its faces a little further keeps
// them, rather than shading each face flat. (At 10 % this ball's faces
// turn far enough to be refit.) Normals unweighed, so that a kept one is
// the source's to the bit.
TEST(LevelNormals, NormalsTheSourceSetOffItsFacesAreKept) {
    // A sphere whose normals are all turned 75 degrees round its axis.
    const double turn = 75.0 * 3.14159265358979 / 180.0;
    std::istringstream lines(qelt_mesh_test::sphere_obj(16, 32));
    std::string text, line;
    std::vector<Vec> source;
    while (std::getline(lines, line)) {
        Vec n;
        if (std::sscanf(line.c_str(), "vn %lf %lf %lf", &n.x, &n.y, &n.z) == 3) {
            double across = std::hypot(n.x, n.z);
            Vec round = across > 1e-6 ? Vec{-n.z / across, 0.0, n.x / across} : Vec{1.0, 0.0, 0.0};
            n = {n.x * std::cos(turn) + round.x * std::sin(turn), n.y * std::cos(turn),
                 n.z * std::cos(turn) + round.z * std::sin(turn)};
            source.push_back(n);
            line = "vn " + std::to_string(n.x) + " " + std::to_string(n.y) + " " + std::to_string(n.z);
        }
        text += line + "\n";
    }
    std::vector<qelt_mesh_test::ObjMesh> levels = levels_of(text, "ball", "0.5,0.25", {"--normal-weight", "0"});
    ASSERT_EQ(levels.size(), 2u);
    for (size_t l = 0; l < levels.size(); ++l) {
        SCOPED_TRACE("level " + std::to_string(l + 1));
        const qelt_mesh_test::ObjMesh& level = levels[l];
        ASSERT_TRUE(level.ok);
        size_t refit = 0;
        for (const qelt_mesh_test::ObjCorner& corner : level.corners) {
            ASSERT_EQ(corner.values.size(), 8u);
            Vec n = at(corner.values, 5);
            bool kept = std::any_of(source.begin(), source.end(), [&](Vec s) { return degrees_between(n, s) < 0.01; });
            refit += !kept;
        }
        EXPECT_EQ(refit, 0u) << "of " << level.corners.size() << " corners";
    }
}

}  // namespace

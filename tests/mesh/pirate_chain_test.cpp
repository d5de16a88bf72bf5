// A LOD chain of the pirate character: every level fewer triangles than the
// last, each readable, each made only of the source's corners.
#include <gtest/gtest.h>

#include <set>

#include "level_summary.h"
#include "mesh_fixtures.h"
#include "mesh_test_files.h"

namespace {

// Runs the tool once on the pirate mesh with three target ratios, then checks its printed summary
// against the level files it wrote. The source mesh is parsed first, so that its triangle count
// and its set of corners can serve as the reference for every level.
TEST(PirateChain, LevelsDecreaseInTrianglesAndKeepSourceCorners) {
    qelt_mesh_test::TempDir dir;
    std::string text = qelt_mesh_test::read_file_bytes(qelt_mesh_test::pirate_path());
    ASSERT_FALSE(text.empty()) << qelt_mesh_test::pirate_path();
    qelt_mesh_test::ObjMesh source = qelt_mesh_test::read_obj_text(text);
    ASSERT_TRUE(source.ok);
    std::set<qelt_mesh_test::ObjCorner> source_corners(source.corners.begin(), source.corners.end());

    qelt_test::ProcessResult result = qelt_mesh_test::run_lod_mesh(
        {"--keep-vertices", "--lods", "0.5,0.25,0.1", "-o", dir.file("lods"), qelt_mesh_test::pirate_path()});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    std::vector<qelt_mesh_test::LevelLine> rows = qelt_mesh_test::summary_rows(result.out);
    // One row for the source and one for each of the three ratios.
    ASSERT_EQ(rows.size(), 4u) << result.out;
    EXPECT_EQ(rows[0].target, "source");
    EXPECT_EQ(rows[0].triangles, source.corners.size() / 3);
    for (size_t l = 1; l < rows.size(); ++l) {
        EXPECT_LT(rows[l].triangles, rows[l - 1].triangles);
        EXPECT_LT(rows[l].vertices, rows[l - 1].vertices);
        // Error may stay equal between levels, while both counts must strictly fall.
        EXPECT_GE(rows[l].error, rows[l - 1].error);
        // Row l describes file _lod l, as row 0 is the source.
        qelt_mesh_test::ObjMesh level =
            qelt_mesh_test::read_obj_text(qelt_mesh_test::read_file_bytes(dir.file("lods/pirate_lod" + std::to_string(l) + ".obj")));
        ASSERT_TRUE(level.ok);
        EXPECT_EQ(level.corners.size() / 3, rows[l].triangles);
        // Counted over the level, so a bad one gives a single failure with its total.
        size_t foreign = 0;
        for (const auto& corner : level.corners)
            foreign += source_corners.count(corner) == 0;
        EXPECT_EQ(foreign, 0u) << "level " << l;
    }
}

}  // namespace

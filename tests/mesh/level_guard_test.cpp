// A level that has lost whole parts is flagged, in the table and in the
// JSON, from its measured deviation; the limit can be moved or lifted.
#include <gtest/gtest.h>

#include <string>

#include "mesh_test_files.h"

namespace {

using qelt_mesh_test::TempDir;
using qelt_mesh_test::run_lod_mesh;

TEST(LevelGuard, FlagsALevelPastTheLimit) {
    TempDir dir;
    const std::string pirate = qelt_mesh_test::pirate_path();
    qelt_test::ProcessResult run = run_lod_mesh({"--json", "--lods", "0.5,0.01", "-o", dir.path(), pirate});
    ASSERT_EQ(run.status, 0) << run.err;
    // Half the pirate keeps its shape; 50 of its 5,010 triangles do not.
    size_t first = run.out.find("\"over_warn_error\": false");
    ASSERT_NE(first, std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\"over_warn_error\": true", first), std::string::npos) << run.out;

    run = run_lod_mesh({"--force", "--lods", "0.5,0.01", "-o", dir.path(), pirate});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lines = qelt_mesh_test::lines_of(run.out);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[2].find("error past --warn-error"), std::string::npos) << lines[2];
    EXPECT_NE(lines[3].find("error past --warn-error: parts may be gone"), std::string::npos) << lines[3];

    run = run_lod_mesh({"--force", "--warn-error", "1", "--lods", "0.5,0.01", "-o", dir.path(), pirate});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find("--warn-error"), std::string::npos) << run.out;
}

TEST(LevelGuard, RefusesALimitOutOfRange) {
    for (const char* value : {"2", "-0.1", "x", "nan"}) {
        qelt_test::ProcessResult run = run_lod_mesh({"--warn-error", value, "a.obj"});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, std::string("qelt-lod-mesh: --warn-error takes a relative error from 0 to 1: '") + value +
                               "'\n");
    }
}

}  // namespace

// Levels chosen by screen error (--pixel-error) through the real binary:
// the chain the JSON reports keeps each level within its budget (doubling
// per level from D*T/H, the pixels at its switch coverage at most T), each
// level at most 3/4 of the one before; the cap and the floor; a batch of a
// file per level and one glTF file, each input its own chain, its files
// and stamps fitted to the levels chosen.
#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "mesh_fixtures.h"
#include "mesh_test_files.h"

namespace {

namespace fs = std::filesystem;
using qelt_mesh_test::TempDir;
using Json = nlohmann::json;

// A smooth ball: its deviation falls steadily with its triangles.
const int kRings = 40, kSegments = 80;

Json run_json(const std::vector<std::string>& args) {
    qelt_test::ProcessResult result = qelt_mesh_test::run_lod_mesh(args);
    EXPECT_EQ(result.status, 0) << result.err;
    return Json::parse(result.out, nullptr, false);
}

std::vector<size_t> triangle_counts(const Json& input) {
    std::vector<size_t> counts;
    for (const Json& level : input["levels"])
        counts.push_back(level["triangles"].get<size_t>());
    return counts;
}

TEST(PixelLevels, EachLevelWithinItsBudget) {
    TempDir dir;
    std::string input = dir.file("ball.obj");
    qelt_mesh_test::write_file(input, qelt_mesh_test::sphere_obj(kRings, kSegments));
    for (double pixels : {1.0, 3.0}) {
        SCOPED_TRACE("--pixel-error " + std::to_string(pixels));
        std::string out = dir.file("out" + std::to_string(int(pixels)));
        Json summary = run_json({"--pixel-error", std::to_string(pixels), "--screen-height", "720", "--json", "-o",
                                 out, input});
        ASSERT_FALSE(summary.is_discarded());
        EXPECT_EQ(summary["screen"]["pixel_error"].get<double>(), pixels);
        const Json& report = summary["inputs"][0];
        const Json& levels = report["levels"];
        double diameter = report["diameter"].get<double>();
        ASSERT_GE(levels.size(), 2u);
        ASSERT_LE(levels.size(), 4u);
        double budget = diameter * pixels / 720.0;
        size_t before = report["source"]["triangles"].get<size_t>();
        for (const Json& level : levels) {
            SCOPED_TRACE("level " + std::to_string(level["level"].get<int>()));
            double deviation = level["error_units"].get<double>();
            size_t triangles = level["triangles"].get<size_t>();
            EXPECT_GT(deviation, 0.0);
            EXPECT_LE(deviation, budget * (1 + 1e-6));
            EXPECT_LE(double(triangles), 0.75 * 1.05 * double(before));
            // Drawn from its switch coverage down, it shows at most T
            // pixels of deviation.
            double coverage = level["switch_coverage"].get<double>();
            EXPECT_LE(deviation * coverage * 720.0 / diameter, pixels * (1 + 1e-6));  // JSON's 9 digits
            EXPECT_GE(coverage, diameter * pixels / (budget * 720.0) * (1 - 1e-6));
            EXPECT_EQ(level["target"], std::to_string(int(pixels)) + "px");
            EXPECT_EQ(level["missed"], nullptr);
            budget *= 2.0;
            before = triangles;
        }
        // A file per level, as many as chosen.
        std::vector<std::string> files;
        for (size_t l = 1; l <= levels.size(); ++l)
            files.push_back("ball_lod" + std::to_string(l) + ".obj");
        EXPECT_EQ(qelt_mesh_test::list_dir(out), files);
    }
}

TEST(PixelLevels, CapAndFloor) {
    TempDir dir;
    std::string input = dir.file("ball.obj");
    qelt_mesh_test::write_file(input, qelt_mesh_test::sphere_obj(kRings, kSegments));
    Json free = run_json({"--pixel-error", "1", "--json", "-o", dir.file("free"), input});
    std::vector<size_t> chain = triangle_counts(free["inputs"][0]);
    ASSERT_GE(chain.size(), 3u);

    // The first levels of the free chain, no more.
    Json capped = run_json({"--pixel-error", "1", "--max-levels", "2", "--json", "-o", dir.file("capped"), input});
    EXPECT_EQ(triangle_counts(capped["inputs"][0]), std::vector<size_t>(chain.begin(), chain.begin() + 2));

    // A floor above the free chain's last level: no level below it, and
    // the chain ends at it, or where 3/4 of a level would pass it.
    size_t floor = (chain[chain.size() - 2] + chain.back()) / 2;
    Json floored = run_json({"--pixel-error", "1", "--min-triangles", std::to_string(floor), "--json", "-o",
                             dir.file("floored"), input});
    std::vector<size_t> counts = triangle_counts(floored["inputs"][0]);
    ASSERT_GE(counts.size(), 2u);
    EXPECT_LE(counts.size(), chain.size());
    for (size_t count : counts)
        EXPECT_GE(count, floor);
    EXPECT_TRUE(double(counts.back()) <= 1.05 * double(floor) || 0.75 * double(counts.back()) < double(floor))
        << counts.back() << " for a floor of " << floor;
}

// A folder of a ball (a file per level) and a skinned strip (one glTF
// file): each its own chain, the same in two shards; a second run skips
// both; other pixels make them stale; with --force a shorter chain of
// files removes the longer chain's last files.
TEST(PixelLevels, BatchOutputsAndStamps) {
    TempDir dir;
    std::string assets = dir.file("assets");
    fs::create_directories(assets);
    qelt_mesh_test::write_file(assets + "/ball.obj", qelt_mesh_test::sphere_obj(kRings, kSegments));
    qelt_mesh_test::write_file(assets + "/strip.glb",
                               qelt_mesh_test::gltf_bytes(qelt_mesh_test::skinned_strip(24, 32, "skin.png"), true));
    qelt_mesh_test::write_file(assets + "/skin.png", "not decoded");
    std::string out = dir.file("out");
    Json summary = run_json({"--pixel-error", "2", "--json", "-o", out, assets});
    ASSERT_EQ(summary["inputs"].size(), 2u);
    size_t ball_levels = 0;
    for (const Json& input : summary["inputs"]) {
        SCOPED_TRACE(input["input"].get<std::string>());
        EXPECT_EQ(input["status"], "written");
        ASSERT_GE(input["levels"].size(), 1u);
        if (input["input"].get<std::string>() == assets + "/ball.obj") {
            ball_levels = input["levels"].size();
            continue;
        }
        // The one file's MSFT_lod lists every level chosen.
        tinygltf::Model model;
        ASSERT_TRUE(qelt_mesh_test::load_gltf(out + "/strip_lods.glb", model));
        size_t lods = 0;
        for (const tinygltf::Node& node : model.nodes)
            if (node.extensions.count("MSFT_lod"))
                lods = node.extensions.at("MSFT_lod").Get("ids").ArrayLen();
        EXPECT_EQ(lods, input["levels"].size());
    }
    ASSERT_GE(ball_levels, 2u);

    // Two shards write what the one run wrote, byte for byte.
    for (const char* shard : {"0/2", "1/2"})
        ASSERT_EQ(qelt_mesh_test::run_lod_mesh({"--pixel-error", "2", "--shard", shard, "-o", dir.file("shards"),
                                                assets})
                      .status,
                  0);
    ASSERT_EQ(qelt_mesh_test::list_dir(dir.file("shards")), qelt_mesh_test::list_dir(out));
    for (const std::string& name : qelt_mesh_test::list_dir(out))
        EXPECT_EQ(qelt_mesh_test::read_file_bytes(dir.file("shards/" + name)),
                  qelt_mesh_test::read_file_bytes(out + "/" + name))
            << name;

    qelt_test::ProcessResult again = qelt_mesh_test::run_lod_mesh({"--pixel-error", "2", "-o", out, assets});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, assets + "/ball.obj: up to date, skipped (give --force to write it again)\n" + assets +
                             "/strip.glb: up to date, skipped (give --force to write it again)\n");

    // A missing last file is no shorter chain.
    fs::remove(out + "/ball_lod" + std::to_string(ball_levels) + ".obj");
    qelt_test::ProcessResult redone = qelt_mesh_test::run_lod_mesh({"--pixel-error", "2", "-o", out, assets});
    EXPECT_EQ(redone.status, 0) << redone.err;
    EXPECT_NE(redone.out.find("ball_lod" + std::to_string(ball_levels) + ".obj"), std::string::npos) << redone.out;

    qelt_test::ProcessResult stale = qelt_mesh_test::run_lod_mesh({"--pixel-error", "1", "-o", out, assets});
    EXPECT_EQ(stale.status, 2);
    EXPECT_EQ(stale.err, "qelt-lod-mesh: " + out + "/ball_lod1.obj exists (give --force to replace it)\n");

    Json shorter = run_json({"--force", "--pixel-error", "2", "--max-levels", "1", "--json", "-o", out, assets});
    EXPECT_EQ(shorter["inputs"][0]["levels"].size(), 1u);
    EXPECT_EQ(qelt_mesh_test::list_dir(out), (std::vector<std::string>{"ball_lod1.obj", "strip_lods.glb"}));
}

}  // namespace

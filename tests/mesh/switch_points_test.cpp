// Switch points through the real binary: each level's coverage in the JSON
// follows from its measured deviation, the one glTF file carries the same
// values as MSFT_screencoverage, and the screen options scale them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "mesh_fixtures.h"
#include "mesh_test_files.h"

namespace {

using qelt_mesh_test::TempDir;
using Json = nlohmann::json;

struct Chain {
    Json summary;
    std::vector<double> hints;  // MSFT_screencoverage of the first LOD0 node
};

Chain run_chain(const std::vector<std::string>& screen) {
    TempDir dir;
    std::string input = dir.file("strip.glb");
    qelt_mesh_test::write_file(input,
                               qelt_mesh_test::gltf_bytes(qelt_mesh_test::skinned_strip(16, 24, "skin.png"), true));
    qelt_mesh_test::write_file(dir.file("skin.png"), "not decoded");
    std::vector<std::string> args = {"--lods", "0.5,0.25,0.1", "--json", "-o", dir.file("out"), input};
    args.insert(args.begin(), screen.begin(), screen.end());
    qelt_test::ProcessResult result = qelt_mesh_test::run_lod_mesh(args);
    EXPECT_EQ(result.status, 0) << result.err;
    Chain chain;
    chain.summary = Json::parse(result.out, nullptr, false);
    tinygltf::Model model;
    EXPECT_TRUE(qelt_mesh_test::load_gltf(dir.file("out/strip_lods.glb"), model));
    for (const tinygltf::Node& node : model.nodes) {
        if (!node.extras.Has("MSFT_screencoverage"))
            continue;
        const tinygltf::Value& values = node.extras.Get("MSFT_screencoverage");
        for (size_t k = 0; k < values.ArrayLen(); ++k)
            chain.hints.push_back(values.Get(int(k)).GetNumberAsDouble());
        break;
    }
    return chain;
}

TEST(SwitchPoints, CoverageFollowsTheMeasuredDeviation) {
    Chain chain = run_chain({});
    ASSERT_FALSE(chain.summary.is_discarded());
    const Json& screen = chain.summary["screen"];
    EXPECT_EQ(screen["pixel_error"], 1.0);
    EXPECT_EQ(screen["height"], 1080.0);
    EXPECT_EQ(screen["fov_degrees"], 60.0);
    const Json& input = chain.summary["inputs"][0];
    double diameter = input["diameter"].get<double>();
    EXPECT_GE(diameter, input["asset_extent"].get<double>());
    const Json& levels = input["levels"];
    ASSERT_EQ(levels.size(), 3u);
    ASSERT_EQ(chain.hints.size(), 4u);
    double previous = 1.0;
    for (size_t l = 0; l < levels.size(); ++l) {
        SCOPED_TRACE("level " + std::to_string(l + 1));
        double deviation = levels[l]["error_units"].get<double>();
        double coverage = levels[l]["switch_coverage"].get<double>();
        ASSERT_GT(deviation, 0.0);
        // t pixels of deviation on a screen H high: c = D t / (e H).
        double expected = std::min(previous, std::min(1.0, diameter / (deviation * 1080.0)));
        EXPECT_NEAR(coverage, expected, 1e-6 * expected);
        previous = coverage;
        // The camera's distance at a 60-degree view: D / (2 c tan 30).
        EXPECT_NEAR(levels[l]["switch_distance"].get<double>(), diameter / (2.0 * coverage * std::tan(M_PI / 6.0)),
                    1e-6 * diameter / coverage);
        // The file switches from level l to level l + 1 where the summary
        // says level l + 1 starts.
        EXPECT_NEAR(chain.hints[l], coverage, 1e-6 * coverage);
    }
    EXPECT_EQ(chain.hints.back(), 0.0);  // the coarsest is never culled
    EXPECT_TRUE(std::is_sorted(chain.hints.rbegin(), chain.hints.rend()));
}

// A screen twice as tall: half the coverage, each level's deviation
// covering twice the pixels at a given size. (The pixels allowed go with
// levels chosen by screen error, pixel_levels_test.cpp.)
TEST(SwitchPoints, ScreenOptionsScaleCoverage) {
    Chain base = run_chain({});
    Chain taller = run_chain({"--screen-height", "2160"});
    const Json& levels = base.summary["inputs"][0]["levels"];
    for (size_t l = 0; l < levels.size(); ++l) {
        double coverage = levels[l]["switch_coverage"].get<double>();
        EXPECT_NEAR(taller.summary["inputs"][0]["levels"][l]["switch_coverage"].get<double>(), coverage / 2, 1e-6);
    }
    EXPECT_EQ(taller.summary["screen"]["height"], 2160.0);
    EXPECT_EQ(taller.summary["screen"]["pixel_error"], 1.0);
}

}  // namespace

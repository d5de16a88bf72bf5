// The front end's plain pieces: option parsing, skin channels, relative
// paths and the summary table.
#include <gtest/gtest.h>

#include "mesh/options.h"
#include "mesh/paths.h"
#include "mesh/skin_channels.h"
#include "mesh/summary.h"

namespace {

qelt_mesh::Options parse(std::vector<std::string> args, std::string& fault) {
    args.insert(args.begin(), "qelt-lod-mesh");
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(&arg[0]);
    qelt_mesh::Options options;
    fault = qelt_mesh::parse_options(static_cast<int>(argv.size()), argv.data(), options);
    return options;
}

TEST(Options, DefaultsAreOneHalfLevelAndDocumentedWeights) {
    std::string fault;
    qelt_mesh::Options options = parse({"in.obj"}, fault);
    EXPECT_EQ(fault, "");
    EXPECT_EQ(options.input, "in.obj");
    ASSERT_EQ(options.levels.size(), 1u);
    EXPECT_TRUE(options.levels[0].is_ratio);
    EXPECT_EQ(options.levels[0].ratio, 0.5);
    EXPECT_EQ(options.target_error, 1.0f);
    EXPECT_EQ(options.weights.normal, 0.5f);
    EXPECT_EQ(options.weights.uv, 1.0f);
    EXPECT_EQ(options.weights.skin, 1.0f);
    EXPECT_FALSE(options.lock_border);
    EXPECT_FALSE(options.regularize);
    EXPECT_EQ(options.output_dir, ".");
    EXPECT_EQ(options.tool, "");
    EXPECT_EQ(options.jobs, 0u);
}

TEST(Options, EveryFlagInBothSpellings) {
    for (bool joined : {false, true}) {
        auto flag = [joined](const std::string& name, const std::string& value) {
            return joined ? std::vector<std::string>{name + "=" + value} : std::vector<std::string>{name, value};
        };
        std::vector<std::string> args = {"--lock-border", "--regularize"};
        for (const auto& pair : std::vector<std::pair<std::string, std::string>>{
                 {"--lods", "0.5,0.25,0"}, {"--error", "0.02"}, {"--normal-weight", "0"}, {"--uv-weight", "2.5"},
                 {"--skin-weight", "0.25"}, {"--output-dir", "out"}, {"--tool", "/bin/tool"}, {"--jobs", "3"}}) {
            std::vector<std::string> more = flag(pair.first, pair.second);
            args.insert(args.end(), more.begin(), more.end());
        }
        args.push_back("mesh.glb");
        std::string fault;
        qelt_mesh::Options options = parse(args, fault);
        EXPECT_EQ(fault, "");
        ASSERT_EQ(options.levels.size(), 3u);
        EXPECT_EQ(options.levels[1].ratio, 0.25);
        EXPECT_EQ(options.levels[2].ratio, 0.0);
        EXPECT_EQ(options.levels[1].text, "0.25");
        EXPECT_EQ(options.target_error, 0.02f);
        EXPECT_EQ(options.weights.normal, 0.0f);
        EXPECT_EQ(options.weights.uv, 2.5f);
        EXPECT_EQ(options.weights.skin, 0.25f);
        EXPECT_TRUE(options.lock_border);
        EXPECT_TRUE(options.regularize);
        EXPECT_EQ(options.output_dir, "out");
        EXPECT_EQ(options.tool, "/bin/tool");
        EXPECT_EQ(options.jobs, 3u);
        EXPECT_EQ(options.input, "mesh.glb");
    }
}

TEST(Options, TriangleCountsAndShortFlags) {
    std::string fault;
    qelt_mesh::Options options = parse({"-o", "d", "-j", "2", "--triangles", "1000,10", "--", "-odd.obj"}, fault);
    EXPECT_EQ(fault, "");
    ASSERT_EQ(options.levels.size(), 2u);
    EXPECT_FALSE(options.levels[0].is_ratio);
    EXPECT_EQ(options.levels[0].triangles, 1000u);
    EXPECT_EQ(options.levels[1].triangles, 10u);
    EXPECT_EQ(options.output_dir, "d");
    EXPECT_EQ(options.jobs, 2u);
    EXPECT_EQ(options.input, "-odd.obj");
}

TEST(SkinChannels, OneChannelPerJointWhileThereAreEnough) {
    qelt_mesh::SkinInfluences skin;
    skin.slots = 2;
    // Totals: joint 3 1.15, joint 5 1, joint 7 0.75; joint 0 has no weight.
    skin.joints = {7, 3, 5, 7, 3, 0};
    skin.weights = {0.75f, 0.25f, 1.0f, 0.0f, 0.9f, 0.0f};
    size_t channels = 0;
    std::vector<float> values = qelt_mesh::skin_channels(skin, 8, channels);
    EXPECT_EQ(channels, 3u);
    EXPECT_EQ(values, (std::vector<float>{0.25f, 0.0f, 0.75f, 0.0f, 1.0f, 0.0f, 0.9f, 0.0f, 0.0f}));
}

TEST(SkinChannels, LightJointsShareChannelsPastTheLimit) {
    qelt_mesh::SkinInfluences skin;
    skin.slots = 1;
    skin.joints = {0, 1, 2, 3, 0, 1, 2, 0, 1, 0};
    skin.weights.assign(skin.joints.size(), 0.5f);
    size_t channels = 0;
    // Ranks: 0, 1, 2, 3; with two channels, 2 joins 0 and 3 joins 1.
    std::vector<float> values = qelt_mesh::skin_channels(skin, 2, channels);
    EXPECT_EQ(channels, 2u);
    std::vector<float> expected;
    for (uint32_t joint : skin.joints)
        expected.insert(expected.end(), {joint % 2 == 0 ? 0.5f : 0.0f, joint % 2 == 1 ? 0.5f : 0.0f});
    EXPECT_EQ(values, expected);
}

TEST(SkinChannels, NoWeightNoChannels) {
    qelt_mesh::SkinInfluences skin;
    skin.slots = 1;
    skin.joints = {4, 4};
    skin.weights = {0.0f, 0.0f};
    size_t channels = 9;
    EXPECT_TRUE(qelt_mesh::skin_channels(skin, 8, channels).empty());
    EXPECT_EQ(channels, 0u);
}

TEST(RebaseRelative, NamesTheSameFileFromAnotherDirectory) {
    struct Case {
        const char *target, *from, *to, *expected;
    };
    const Case cases[] = {
        {"tex.png", "/a/in", "/a/in", "tex.png"},
        {"tex.png", "/a/in", "/a/out", "../in/tex.png"},
        {"maps/tex.png", "/a/in", "/a/in/lods", "../maps/tex.png"},
        {"../shared/m.mtl", "/a/in", "/a/b/c", "../../shared/m.mtl"},
        {"/abs/tex.png", "/a/in", "/a/out", "/abs/tex.png"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qelt_mesh::rebase_relative(c.target, c.from, c.to), c.expected) << c.target << " " << c.to;
}

TEST(Summary, AlignsNumbersRightAndWordsLeft) {
    std::vector<qelt_mesh::SummaryRow> rows(2);
    rows[0] = {"0", "source", 5010, 3172, 0.0, 0.0, -1.0, "in/pirate.obj"};
    rows[1] = {"1", "0.5", 2504, 1783, 0.003065, 0.005838, 0.0213, "out/pirate_lod1.obj"};
    EXPECT_EQ(qelt_mesh::format_summary(rows),
              "level  target  triangles  vertices     error  error (units)   time  file\n"
              "    0  source       5010      3172         0              0      -  in/pirate.obj\n"
              "    1  0.5          2504      1783  0.003065       0.005838  0.02s  out/pirate_lod1.obj\n");
}

}  // namespace

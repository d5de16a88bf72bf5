// qelt-lod-mesh as a farm runs it, through the real binary: shards that
// together write exactly what one run writes, stamps that follow the
// input's bytes and the files it names rather than where it lies or when
// it was touched, temporaries a killed run left, and merged summaries.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <utility>

#include <sys/stat.h>

#include "mesh_fixtures.h"
#include "mesh_test_files.h"

namespace {

namespace fs = std::filesystem;
using qelt_mesh_test::TempDir;

// Every file under root, by its path within root, with its bytes.
std::map<std::string, std::string> tree_of(const std::string& root) {
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), root).generic_string()] = qelt_mesh_test::read_file_bytes(entry.path());
    return files;
}

// The quoted string after key in json from at (the tests' names have no
// escapes); at moves past it. "" when there is none.
std::string string_after(const std::string& json, const std::string& key, size_t& at) {
    at = json.find("\"" + key + "\":", at);
    if (at == std::string::npos)
        return "";
    size_t open = json.find('"', at + key.size() + 3);
    size_t close = json.find('"', open + 1);
    at = close + 1;
    return json.substr(open + 1, close - open - 1);
}

// The inputs a JSON summary names, with their status.
std::map<std::string, std::string> statuses_of(const std::string& json) {
    std::map<std::string, std::string> found;
    for (size_t at = 0;;) {
        std::string input = string_after(json, "input", at);
        if (at == std::string::npos)
            return found;
        found[input] = string_after(json, "status", at);
        if (at == std::string::npos)
            return found;
    }
}

// A folder of small meshes: OBJ spheres of several sizes, one in a
// subfolder, and a glTF strip with its texture.
void write_assets(const std::string& folder) {
    fs::create_directories(folder + "/sub");
    for (int i = 0; i < 6; ++i)
        qelt_mesh_test::write_file(folder + (i == 5 ? "/sub/" : "/") + "ball" + std::to_string(i) + ".obj",
                                   qelt_mesh_test::sphere_obj(6 + i, 8 + i));
    qelt_mesh_test::write_file(folder + "/strip.gltf",
                               qelt_mesh_test::gltf_bytes(qelt_mesh_test::skinned_strip(6, 8, "skin.png"), false));
    qelt_mesh_test::write_file(folder + "/skin.png", "texture bytes");
}

// N shards write, between them, exactly the files of one run, each input
// in one shard; an empty shard succeeds; adding a file moves no other
// file between shards; the shard follows the documented hash.
TEST(Shards, TogetherWriteWhatOneRunWrites) {
    TempDir dir;
    std::string assets = dir.file("assets");
    write_assets(assets);
    ASSERT_EQ(qelt_mesh_test::run_lod_mesh({"--lods", "0.5,0.25", "-o", dir.file("one"), assets}).status, 0);

    const size_t kShards = 5;
    std::map<std::string, size_t> shard_of;
    bool some_empty = false;
    for (size_t s = 0; s < kShards; ++s) {
        std::string shard = std::to_string(s) + "/" + std::to_string(kShards);
        qelt_test::ProcessResult run = qelt_mesh_test::run_lod_mesh(
            {"--lods", "0.5,0.25", "--shard", shard, "--json", "-o", dir.file("shards"), assets});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("\"shard\": \"" + shard + "\""), std::string::npos) << run.out;
        std::map<std::string, std::string> inputs = statuses_of(run.out);
        some_empty = some_empty || inputs.empty();
        for (const auto& [input, status] : inputs) {
            EXPECT_EQ(status, "written") << input;
            EXPECT_TRUE(shard_of.emplace(input, s).second) << input << " in two shards";
        }
    }
    EXPECT_TRUE(some_empty) << "7 inputs over 5 shards: the test wants an empty shard";
    EXPECT_EQ(shard_of.size(), 7u);
    EXPECT_EQ(tree_of(dir.file("shards")), tree_of(dir.file("one")));

    // FNV-1a of "sub/ball5.obj" is 0xdc220981b8755b75: shard 1 of 4.
    qelt_test::ProcessResult pinned =
        qelt_mesh_test::run_lod_mesh({"--shard", "1/4", "--json", "-o", dir.file("pinned"), assets});
    EXPECT_EQ(statuses_of(pinned.out).count(assets + "/sub/ball5.obj"), 1u) << pinned.out;

    // A new file takes its own shard; every other input stays where it was.
    qelt_mesh_test::write_file(assets + "/added.obj", qelt_mesh_test::sphere_obj(5, 7));
    size_t seen = 0;
    for (size_t s = 0; s < kShards; ++s) {
        qelt_test::ProcessResult run = qelt_mesh_test::run_lod_mesh(
            {"--lods", "0.5,0.25", "--shard", std::to_string(s) + "/" + std::to_string(kShards), "--json", "-o",
             dir.file("shards"), assets});
        ASSERT_EQ(run.status, 0) << run.err;
        for (const auto& [input, status] : statuses_of(run.out)) {
            ++seen;
            if (input == assets + "/added.obj")
                continue;
            EXPECT_EQ(shard_of.at(input), s) << input;
            EXPECT_EQ(status, "skipped") << input;
        }
    }
    EXPECT_EQ(seen, 8u);
}

// The stamp is the input's content, the files it names, and the options:
// a copy of the same bytes in another folder, touched, is up to date; a
// texture or material library that changed makes the levels stale.
TEST(Stamps, FollowTheBytesNotThePlace) {
    TempDir dir;
    write_assets(dir.file("a"));
    qelt_mesh_test::write_file(dir.file("a/crate.obj"), "mtllib crate.mtl\n" + qelt_mesh_test::cube_obj(false));
    qelt_mesh_test::write_file(dir.file("a/crate.mtl"), "newmtl wood\nmap_Kd tex/wood.png\n");
    fs::create_directories(dir.file("a/tex"));
    qelt_mesh_test::write_file(dir.file("a/tex/wood.png"), "wood");
    std::vector<std::string> inputs = {"strip.gltf", "crate.obj"};
    for (const std::string& input : inputs)
        ASSERT_EQ(qelt_mesh_test::run_lod_mesh({"-o", dir.file("out"), dir.file("a/" + input)}).status, 0) << input;

    // Copied elsewhere (new times) and touched: the same bytes, skipped.
    fs::copy(dir.file("a"), dir.file("b"), fs::copy_options::recursive);
    for (const std::string& input : inputs) {
        std::string copy = dir.file("b/" + input);
        qelt_test::ProcessResult run = qelt_mesh_test::run_lod_mesh({"-o", dir.file("out"), copy});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, copy + ": up to date, skipped (give --force to write it again)\n");
    }

    // A file the input names changes: its levels are stale.
    struct Case {
        const char* changed;
        const char* input;
        const char* output;
    };
    for (const Case& c : {Case{"b/skin.png", "b/strip.gltf", "out/strip_lods.gltf"},
                          Case{"b/tex/wood.png", "b/crate.obj", "out/crate_lod1.obj"},
                          Case{"b/crate.mtl", "b/crate.obj", "out/crate_lod1.obj"}}) {
        qelt_mesh_test::write_file(dir.file(c.changed), "changed");
        qelt_test::ProcessResult run = qelt_mesh_test::run_lod_mesh({"-o", dir.file("out"), dir.file(c.input)});
        EXPECT_EQ(run.status, 2) << c.changed;
        EXPECT_EQ(run.err, "qelt-lod-mesh: " + dir.file(c.output) + " exists (give --force to replace it)\n")
            << c.changed;
        fs::copy(dir.file(std::string("a/") + (c.changed + 2)), dir.file(c.changed),
                 fs::copy_options::overwrite_existing);
    }
}

// A run that was killed (a farm's lost node) leaves temporaries beside its
// outputs; the next run of those outputs removes them, and only them.
TEST(Leftovers, AKilledRunsTemporariesGo) {
    TempDir dir;
    std::string input = dir.file("ball.obj");
    qelt_mesh_test::write_file(input, qelt_mesh_test::sphere_obj(8, 12));
    fs::create_directories(dir.file("out"));
    std::vector<std::string> leftovers = {".ball_lod1.obj.Ab3dE9x0", ".ball_lod1.obj.Zz9yY8xX.old"};
    std::vector<std::string> kept = {".ball_lod1.obj.short", ".ball_lod1.obj.Ab3dE9x0.new", ".other.obj.Ab3dE9x0",
                                     "ball_lod1.obj.Ab3dE9x0"};
    for (const std::string& name : leftovers)
        qelt_mesh_test::write_file(dir.file("out/" + name), "partial");
    for (const std::string& name : kept)
        qelt_mesh_test::write_file(dir.file("out/" + name), "someone else's");
    ASSERT_EQ(symlink(dir.file("ball.obj").c_str(), dir.file("out/.ball_lod1.obj.Link1234").c_str()), 0);
    kept.push_back(".ball_lod1.obj.Link1234");

    qelt_test::ProcessResult run = qelt_mesh_test::run_lod_mesh({"-o", dir.file("out"), input});
    ASSERT_EQ(run.status, 0) << run.err;
    kept.push_back("ball_lod1.obj");
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(qelt_mesh_test::list_dir(dir.file("out")), kept);
}

std::string summary(const std::string& shard, const std::vector<std::pair<std::string, std::string>>& inputs) {
    std::string json = "{\"program\": \"qelt-lod-mesh\", ";
    if (!shard.empty())
        json += "\"shard\": \"" + shard + "\", ";
    json += "\"inputs\": [";
    for (size_t i = 0; i < inputs.size(); ++i)
        json += std::string(i ? ", " : "") + "{\"input\": \"" + inputs[i].first + "\", \"status\": \"" +
                inputs[i].second + "\", \"error\": " +
                (inputs[i].second == "failed" ? "\"" + inputs[i].first + ": broken\"" : "null") +
                ", \"levels\": [" + (inputs[i].second == "written" ? "{\"level\": 1}" : "") + "]}";
    return json + "]}\n";
}

// Per input, written over failed over skipped, whatever the order; an
// input failed in every attempt, a shard without a summary, or a file
// that is no summary fails the merge.
TEST(MergeSummaries, KeepWhatSaysMostAboutEachInput) {
    struct Case {
        const char* name;
        std::vector<std::string> summaries;  // in name order
        int status;
        std::string err;
        std::map<std::string, std::string> merged;
    };
    const std::vector<Case> cases = {
        {"written, then skipped by a second attempt",
         {summary("0/1", {{"a.obj", "written"}, {"b.obj", "skipped"}}), summary("0/1", {{"a.obj", "skipped"}})},
         0,
         "",
         {{"a.obj", "written"}, {"b.obj", "skipped"}}},
        {"failed, then written",
         {summary("", {{"a.obj", "failed"}}), summary("", {{"a.obj", "written"}})},
         0,
         "",
         {{"a.obj", "written"}}},
        {"skipped, then failed",
         {summary("0/2", {{"a.obj", "skipped"}}), summary("1/2", {{"a.obj", "failed"}, {"c.obj", "written"}})},
         2,
         "qelt-lod-mesh: a.obj: broken\n",
         {{"a.obj", "failed"}, {"c.obj", "written"}}},
        {"a shard without a summary",
         {summary("0/3", {{"a.obj", "written"}}), summary("2/3", {})},
         2,
         "qelt-lod-mesh: no summary of shard 1/3 (its task did not finish)\n",
         {}},
        {"not a summary", {"{\"program\": \"other\", \"inputs\": []}"}, 2, "not a qelt-lod-mesh summary", {}},
        {"a status of no kind", {summary("", {{"a.obj", "done"}})}, 2, "not a qelt-lod-mesh summary", {}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        fs::create_directories(dir.file("summaries"));
        for (size_t i = 0; i < c.summaries.size(); ++i)
            qelt_mesh_test::write_file(dir.file("summaries/s" + std::to_string(i) + ".json"), c.summaries[i]);
        // A summary still being written is no summary yet.
        qelt_mesh_test::write_file(dir.file("summaries/.s9.json.Ab3dE9x0"), "{\"program");
        qelt_test::ProcessResult run =
            qelt_mesh_test::run_lod_mesh({"--merge-summaries", "--json", dir.file("summaries")});
        EXPECT_EQ(run.status, c.status) << c.name << "\n" << run.err;
        if (c.err.find('\n') != std::string::npos)
            EXPECT_EQ(run.err, c.err) << c.name;
        else
            EXPECT_NE(run.err.find(c.err), std::string::npos) << c.name << "\n" << run.err;
        EXPECT_EQ(statuses_of(run.out), c.merged) << c.name << "\n" << run.out;
        // The figures of the attempt that wrote it.
        if (c.merged.count("a.obj") && c.merged.at("a.obj") == "written") {
            EXPECT_NE(run.out.find("\"levels\":[{\"level\":1}]"), std::string::npos) << c.name << "\n" << run.out;
        }
    }
}

}  // namespace

// The FBX chain of an FBX input (mesh/write/fbx_chain.h) through the real
// binary: what Blender writes, read back by assimp and by Blender; the runs
// without Blender; stamps; and each way Blender can fail, played by
// stand-ins. The input is figure_takes.fbx of tests/scene_read/
// make_fixtures.py: body "Body" (1,736 triangles, shape key "Swell",
// texture skin.png) skinned to bones Lower and Upper, takes "Bend" (Upper
// turns) and "Twist" (Lower turns).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "mesh_test_files.h"

namespace {

using qelt_mesh_test::lines_of;
using qelt_mesh_test::list_dir;
using qelt_mesh_test::read_file_bytes;
using qelt_mesh_test::run_lod_mesh;
using qelt_mesh_test::TempDir;
using qelt_mesh_test::write_file;
using qelt_mesh_test::write_script;

const char kNoBlenderNote[] =
    "note: FBX chain not written: blender not found (install Debian's blender, or give --blender PATH)";

// The input folder: the figure as hero.fbx, with its texture.
void copy_figure(const TempDir& in) {
    write_file(in.file("hero.fbx"), read_file_bytes(std::string(QELT_SCENE_FIXTURES) + "/figure_takes.fbx"));
    write_file(in.file("skin.png"), read_file_bytes(std::string(QELT_SCENE_FIXTURES) + "/skin.png"));
}

// The stamp a written file holds ("qelt-lod-mesh stamp" and 16 digits).
std::string stamp_in(const std::string& bytes) {
    size_t at = bytes.find("qelt-lod-mesh stamp ");
    return at == std::string::npos ? "" : bytes.substr(at, 36);
}

qelt_test::ProcessOptions with_env(const std::vector<std::string>& env) {
    qelt_test::ProcessOptions options;
    options.extra_env = env;
    return options;
}

// A stand-in Blender (shell builtins only: PATH may hold nothing else):
// checks that it works in TMPDIR on a file, then writes the chain as "fake
// FBX chain STAMP".
const char kFakeBlender[] =
    "for a; do glb=$chain; chain=$stamp; stamp=$a; done\n"
    "case \"$chain\" in \"$TMPDIR\"/*) ;; *) echo \"lods_to_fbx: not private: $chain\" >&2; exit 1;; esac\n"
    "[ -s \"$glb\" ] || { echo 'lods_to_fbx: no glb' >&2; exit 1; }\n"
    "printf 'fake FBX chain %s\\n' \"$stamp\" > \"$chain\"\n";

// assimp's node tree: each node's parent, and the order of children.
struct NodeTree {
    std::map<std::string, std::string> parent;
    std::map<std::string, std::vector<std::string>> children;
};

NodeTree assimp_nodes(const std::string& info) {
    NodeTree tree;
    std::vector<std::pair<size_t, std::string>> open;  // indent and name of each ancestor
    bool in_tree = false;
    for (const std::string& line : lines_of(info)) {
        if (line == "Node hierarchy:")
            in_tree = true;
        size_t mark = line.find("\xe2\x95\xb4");  // the box-drawing dash before a name
        if (!in_tree || mark == std::string::npos)
            continue;
        std::string name = line.substr(mark + 3);
        name = name.substr(0, name.find(" ("));
        while (!open.empty() && open.back().first >= mark)
            open.pop_back();
        std::string parent = open.empty() ? "" : open.back().second;
        tree.parent[name] = parent;
        tree.children[parent].push_back(name);
        open.emplace_back(mark, name);
    }
    return tree;
}

// The triangles the JSON summary gives: the source's, then each level's.
std::vector<size_t> summary_triangles(const std::string& json) {
    std::vector<size_t> counts;
    std::regex number("\"triangles\": ([0-9]+)");
    for (auto it = std::sregex_iterator(json.begin(), json.end(), number); it != std::sregex_iterator(); ++it)
        counts.push_back(std::stoul((*it)[1]));
    return counts;
}

// Blender's FBX importer on the chain (fbx_chain_check.py): its lines by
// their first two words.
std::map<std::string, std::string> blender_facts(const std::string& fbx) {
    qelt_test::ProcessOptions options;
    options.args = {"-b", "--factory-startup", "-noaudio", "--python-exit-code", "1", "--python",
                    QELT_FBX_CHAIN_CHECK, "--", fbx};
    auto run = qelt_test::run_process("blender", nullptr, 0, options);
    EXPECT_EQ(run.status, 0) << run.err;
    std::map<std::string, std::string> facts;
    for (const std::string& line : lines_of(run.out)) {
        std::istringstream words(line);
        std::string kind, first, rest;
        words >> kind >> first;
        std::getline(words, rest);
        if (kind == "empty" || kind == "mesh" || kind == "bones" || kind == "take")
            facts[kind + " " + first] = rest.empty() ? "" : rest.substr(1);
        else if (kind == "pose" || kind == "deforms") {
            std::string second;
            std::istringstream again(rest);
            again >> second >> rest;
            facts[kind + " " + first + " " + second] = rest;
        }
    }
    return facts;
}

// Blender writes the chain beside the .glb: levels named for Unity under a
// LodGroup for Unreal, the skin, the takes, the shape key, the texture and
// the stamp; read back, each level has the summary's triangles and follows
// the rig in each take, and a take moves only its own bone.
TEST(FbxChain, BlenderWritesLevelsUnderALodGroupWithSkinTakesAndShapeKeys) {
    TempDir in, out;
    copy_figure(in);
    auto run = run_lod_mesh({"--lods", "0.5,0.25", "--json", "-o", out.path(), in.file("hero.fbx")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(list_dir(out.path()), (std::vector<std::string>{"hero_lods.fbx", "hero_lods.glb"}));
    EXPECT_NE(run.out.find("\"outputs\": [\"" + out.file("hero_lods.glb") + "\", \"" + out.file("hero_lods.fbx") +
                           "\"]"),
              std::string::npos)
        << run.out;
    std::string fbx = read_file_bytes(out.file("hero_lods.fbx"));
    ASSERT_EQ(fbx.compare(0, 18, "Kaydara FBX Binary"), 0);
    std::string stamp = stamp_in(read_file_bytes(out.file("hero_lods.glb")));
    EXPECT_EQ(stamp_in(fbx), stamp);
    // The group's node attribute: class NodeAttribute, type "LodGroup".
    EXPECT_NE(fbx.find(std::string("\x01NodeAttributeS\x08\0\0\0LodGroup", 24)), std::string::npos);
    EXPECT_NE(fbx.find("\x89PNG"), std::string::npos) << "texture not held";

    qelt_test::ProcessOptions assimp;
    assimp.args = {"info", out.file("hero_lods.fbx"), "-v"};
    auto info = qelt_test::run_process("assimp", nullptr, 0, assimp);
    ASSERT_EQ(info.status, 0) << info.err;
    NodeTree tree = assimp_nodes(info.out);
    EXPECT_EQ(tree.children["Body"], (std::vector<std::string>{"Body_LOD0", "Body_LOD1", "Body_LOD2"}));
    EXPECT_EQ(tree.parent["Upper"], "Lower");
    EXPECT_NE(info.out.find("Animations:         2"), std::string::npos) << info.out;
    for (const char* take : {"'Bend'", "'Twist'"})
        EXPECT_NE(info.out.find(take), std::string::npos) << take;
    EXPECT_NE(info.out.find("Textures (embed.):  1"), std::string::npos);

    std::vector<size_t> triangles = summary_triangles(run.out);
    ASSERT_EQ(triangles.size(), 3u) << run.out;
    std::map<std::string, std::string> facts = blender_facts(out.file("hero_lods.fbx"));
    for (size_t level = 0; level < 3; ++level) {
        std::string mesh = "Body_LOD" + std::to_string(level);
        std::istringstream row(facts["mesh " + mesh]);
        std::string parent, armature;
        size_t count = 0, shape_keys = 0;
        row >> parent >> count >> shape_keys >> armature;
        EXPECT_EQ(count, triangles[level]) << mesh;
        EXPECT_EQ(shape_keys, 1u) << mesh;
        EXPECT_NE(facts["bones " + armature].find("Lower"), std::string::npos) << mesh << " skinned to " << armature;
        for (const char* take : {"Bend", "Twist"})
            EXPECT_EQ(facts["deforms " + std::string(take) + " " + mesh], "yes") << take << " " << mesh;
    }
    EXPECT_EQ(facts["pose Bend Upper"], "moves");
    EXPECT_EQ(facts["pose Bend Lower"], "still");
    EXPECT_EQ(facts["pose Twist Lower"], "moves");
    EXPECT_EQ(facts["pose Twist Upper"], "still");
}

// Without a Blender to run the input is written all the same, with a note.
TEST(FbxChain, WithoutBlenderTheGlbIsWrittenWithOneNote) {
    TempDir in, scratch;
    copy_figure(in);
    std::string not_there = scratch.file("nowhere/blender");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> env;
        std::string note;
    };
    const Case cases[] = {
        {"none on PATH", {}, {"PATH=/nonexistent"}, kNoBlenderNote},
        {"--blender names nothing", {"--blender", not_there}, {},
         "note: FBX chain not written: --blender " + not_there + ": not found"},
        {"--blender names no program", {"--blender", in.file("skin.png")}, {},
         "note: FBX chain not written: --blender " + in.file("skin.png") + ": not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir out;
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", out.path(), in.file("hero.fbx")});
        auto run = run_lod_mesh(args, with_env(c.env));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        std::vector<std::string> lines = lines_of(run.out);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), c.note);
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& line) { return line.compare(0, 6, "note: ") == 0; }),
                  1);
        EXPECT_EQ(list_dir(out.path()), std::vector<std::string>{"hero_lods.glb"});
    }
}

// The chain holds the .glb's stamp: written once Blender is there without
// --force (the .glb holds this run's stamp already), then up to date;
// other options need --force, and a run that does not write the chain
// (no Blender, --separate) removes an earlier one with --force. A folder
// run does not take the chain beside its source for an input.
TEST(FbxChain, StampsDecideWhatIsUpToDate) {
    TempDir in, out, bin, tmp;
    copy_figure(in);
    write_script(bin, "blender", kFakeBlender);
    std::string input = in.file("hero.fbx");
    auto run_with = [&](const std::string& path, std::vector<std::string> args) {
        args.insert(args.end(), {"-o", out.path(), input});
        return run_lod_mesh(args, with_env({"PATH=" + path, "TMPDIR=" + tmp.path()}));
    };
    auto run = run_with("/nonexistent", {});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(list_dir(out.path()), std::vector<std::string>{"hero_lods.glb"});
    std::string stamp = stamp_in(read_file_bytes(out.file("hero_lods.glb")));

    run = run_with(bin.path(), {});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_file_bytes(out.file("hero_lods.fbx")), "fake FBX chain " + stamp + "\n");
    EXPECT_TRUE(list_dir(tmp.path()).empty());
    run = run_with(bin.path(), {});
    EXPECT_EQ(run.out, input + ": up to date, skipped (give --force to write it again)\n");

    run = run_with(bin.path(), {"--lods", "0.25"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "qelt-lod-mesh: " + out.file("hero_lods.glb") + " exists (give --force to replace it)\n");
    run = run_with("/nonexistent", {"--force", "--lods", "0.25"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(list_dir(out.path()), std::vector<std::string>{"hero_lods.glb"});

    run = run_with(bin.path(), {"--force"});
    ASSERT_EQ(run.status, 0) << run.err;
    run = run_with(bin.path(), {"--force", "--separate"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(list_dir(out.path()), std::vector<std::string>{"hero_lod1.glb"});

    // Levels beside their source, then the folder again.
    auto folder_run = [&]() {
        return run_lod_mesh({"--json", "-o", in.path(), in.path()},
                            with_env({"PATH=" + bin.path(), "TMPDIR=" + tmp.path()}));
    };
    run = folder_run();
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(list_dir(in.path()), (std::vector<std::string>{"hero.fbx", "hero_lods.fbx", "hero_lods.glb", "skin.png"}));
    run = folder_run();
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(lines_of(run.out).size(), 3u) << "one input: " << run.out;
    EXPECT_NE(run.out.find("{\"input\": \"" + input + "\", \"status\": \"skipped\""), std::string::npos) << run.out;
}

// Each way Blender can fail ends the input with one line and leaves
// nothing: no output, no temporary.
TEST(FbxChain, BlenderFailuresFailTheInputWithOneLine) {
    TempDir in, bin, tmp;
    copy_figure(in);
    struct Case {
        const char* name;
        const char* blender;  // shell body
        std::string tail;     // after "cannot write OUT/hero_lods.fbx: "
    };
    const Case cases[] = {
        {"its script's line", "echo 'Blender 3.4.1'; echo 'Traceback' >&2; "
                              "echo 'lods_to_fbx: the file has no levels of detail (MSFT_lod)' >&2; "
                              "echo >&2; echo 'Blender quit'; exit 1",
         "blender: the file has no levels of detail (MSFT_lod)"},
        {"its last line", "echo 'Error: Not freed memory blocks: 3' >&2; echo >&2; exit 1",
         "blender: Error: Not freed memory blocks: 3"},
        {"controls in its line", "printf 'lods_to_fbx: node \\033]0;x\\007 gone\\n' >&2; exit 1",
         "blender: node \\x1b]0;x\\x07 gone"},
        {"crash", "kill -SEGV $$", "blender: stopped on signal 11"},
        {"silent failure", "exit 7", "blender: failed with status 7"},
        {"no file", "exit 0", "blender wrote no readable file: No such file or directory"},
        {"too slow", "exec /bin/sleep 30", "blender took longer than 1 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir out;
        std::string blender = write_script(bin, "blender", std::string(c.blender) + "\n");
        auto run = run_lod_mesh({"--timeout", "1", "--blender", blender, "-o", out.file("lods"), in.file("hero.fbx")},
                                with_env({"TMPDIR=" + tmp.path()}));
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(lines_of(run.err),
                  std::vector<std::string>{"qelt-lod-mesh: cannot write " + out.file("lods/hero_lods.fbx") + ": " +
                                           c.tail});
        EXPECT_TRUE(list_dir(out.path()).empty());
        EXPECT_TRUE(list_dir(tmp.path()).empty());
    }
}

}  // namespace

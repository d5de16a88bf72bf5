// qelt-lod-mesh when the tool fails or cannot be found, through the real
// binary: the failing level named, the tool's own line passed on, the
// status, and nothing written.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include "level_summary.h"
#include "mesh_fixtures.h"
#include "mesh_test_files.h"

namespace {

using qelt_mesh_test::TempDir;

// The two tools a run may use: the filter, which makes the levels that keep
// the source's vertices (and the balance between meshes), and the update
// tool, which makes moved levels (the default).
struct ToolFlag {
    const char* flag;
    std::vector<std::string> mode;  // the options under which it makes the levels
    std::string real;               // the real program
};

std::vector<ToolFlag> tool_flags() {
    return {{"--tool", {"--keep-vertices"}, qelt_mesh_test::tool_path()},
            {"--update-tool", {}, qelt_mesh_test::update_tool_path()}};
}

TEST(ToolFailures, TheFailingLevelAndTheToolsLine) {
    TempDir dir;
    std::string input = dir.file("ball.obj");
    qelt_mesh_test::write_file(input, qelt_mesh_test::sphere_obj(8, 12));
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> env;
        int status;
        std::string message;
    };
    for (const ToolFlag& tool : tool_flags()) {
        std::string flag = tool.flag;
        // Fails only for the smaller target, which the request carries at
        // byte 24; passes the larger one on to the real program.
        std::string picky = qelt_mesh_test::write_script(dir, flag == "--tool" ? "picky" : "picky_update",
                               "request=$(mktemp)\n"
                               "cat >\"$request\"\n"
                               "target=$(dd if=\"$request\" bs=1 skip=24 count=4 2>/dev/null | od -An -tu4 | tr -d ' ')\n"
                               "if [ \"$target\" -lt 300 ]; then rm \"$request\"; echo 'qelt-character-lod: too small' >&2; exit 2; fi\n"
                               "" + tool.real + " <\"$request\"\nstatus=$?\nrm \"$request\"\nexit $status\n");
        const Case cases[] = {
            {"missing tool", {flag, dir.file("none")}, {}, 2,
             "level 1 (0.5): cannot run " + dir.file("none") + ": No such file or directory"},
            {"tool message", {flag, qelt_mesh_test::write_script(dir, "refuses", "cat >/dev/null\necho 'qelt-character-lod: no' >&2\nexit 2\n")},
             {}, 2, "level 1 (0.5): qelt-character-lod: no"},
            {"tool out of memory", {flag, qelt_mesh_test::write_script(dir, "memory", "cat >/dev/null\nexit 3\n")}, {}, 3,
             "level 1 (0.5): " + dir.file("memory") + " ran out of memory"},
            {"bad response", {flag, qelt_mesh_test::write_script(dir, "garbage", "cat >/dev/null\nprintf QELTLOD2\n")}, {}, 2,
             "level 1 (0.5): invalid response from " + dir.file("garbage") + ": response header is invalid"},
            {"second level", {flag, picky, "--lods", "0.9,0.2", "-j", "1"}, {}, 2,
             "level 2 (0.2): qelt-character-lod: too small"},
        };
        for (const Case& c : cases) {
            std::vector<std::string> args = c.args;
            args.insert(args.end(), tool.mode.begin(), tool.mode.end());
            args.insert(args.end(), {"-o", dir.file("out"), input});
            qelt_test::ProcessOptions options;
            options.extra_env = c.env;
            qelt_test::ProcessResult result = qelt_mesh_test::run_lod_mesh(args, options);
            EXPECT_EQ(result.status, c.status) << flag << " " << c.name;
            EXPECT_EQ(result.err, "qelt-lod-mesh: " + c.message + "\n") << flag << " " << c.name;
            EXPECT_EQ(result.out, "") << flag << " " << c.name;
            EXPECT_TRUE(qelt_mesh_test::list_dir(dir.file("out")).empty()) << flag << " " << c.name;
        }
    }
}

TEST(ToolFailures, MeshesOfAGltfFileAreNamed) {
    TempDir dir;
    tinygltf::Model model = qelt_mesh_test::skinned_strip(4, 8, "skin.png");
    model.meshes.push_back(model.meshes[0]);
    model.meshes[1].name = "Copy";
    std::string input = dir.file("two.glb");
    qelt_mesh_test::write_file(input, qelt_mesh_test::gltf_bytes(model, true));
    std::string tool = qelt_mesh_test::write_script(dir, "refuses", "cat >/dev/null\necho 'qelt-character-lod: no' >&2\nexit 2\n");
    for (const ToolFlag& flag : tool_flags()) {
        std::vector<std::string> args = {flag.flag, tool, "-o", dir.file("out"), input};
        args.insert(args.end(), flag.mode.begin(), flag.mode.end());
        qelt_test::ProcessResult result = qelt_mesh_test::run_lod_mesh(args);
        EXPECT_EQ(result.status, 2) << flag.flag;
        EXPECT_EQ(result.err, "qelt-lod-mesh: level 1 (0.5), mesh 'Strip': qelt-character-lod: no\n") << flag.flag;
        EXPECT_TRUE(qelt_mesh_test::list_dir(dir.file("out")).empty()) << flag.flag;
    }
}

// Without --tool, the tool comes from beside qelt-lod-mesh, else from PATH.
TEST(ToolFailures, FindsTheToolBesideItselfThenOnPath) {
    TempDir dir;
    std::string input = dir.file("quad.obj");
    qelt_mesh_test::write_file(input, qelt_mesh_test::quad_obj());
    // Built beside the tool, it needs no help.
    qelt_test::ProcessResult beside = qelt_mesh_test::run_lod_mesh({"-o", dir.file("out"), input});
    EXPECT_EQ(beside.status, 0) << beside.err;
    EXPECT_EQ(qelt_mesh_test::summary_rows(beside.out).size(), 2u);

    // A copy alone in a directory must look on PATH.
    std::string alone_dir = dir.file("alone");
    std::string on_path = dir.file("bin");
    mkdir(alone_dir.c_str(), 0755);
    mkdir(on_path.c_str(), 0755);
    std::string copy = alone_dir + "/qelt-lod-mesh";
    std::filesystem::copy_file(qelt_mesh_test::lod_mesh_path(), copy);
    chmod(copy.c_str(), 0755);
    // The program that makes the default levels is looked up so; with
    // --keep-vertices, the filter.
    for (const char* name : {"qelt-character-lod", "qelt-character-lod-update"})
        qelt_mesh_test::write_script(dir, std::string("bin/") + name,
                                     "/bin/cat >/dev/null\necho '" + std::string(name) + ": found on PATH' >&2\nexit 2\n");
    struct Case {
        std::string path;
        std::vector<std::string> mode;
        std::string message;
    };
    const Case cases[] = {
        {on_path, {}, "qelt-lod-mesh: level 1 (0.5): qelt-character-lod-update: found on PATH\n"},
        {alone_dir, {}, "qelt-lod-mesh: level 1 (0.5): cannot run qelt-character-lod-update: No such file or directory\n"},
        {on_path, {"--keep-vertices"}, "qelt-lod-mesh: level 1 (0.5): qelt-character-lod: found on PATH\n"},
        {alone_dir, {"--keep-vertices"}, "qelt-lod-mesh: level 1 (0.5): cannot run qelt-character-lod: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        qelt_test::ProcessOptions options;
        options.args = {"PATH=" + c.path, copy, "-o", dir.file("out2"), input};
        options.args.insert(options.args.end(), c.mode.begin(), c.mode.end());
        qelt_test::ProcessResult result = qelt_test::run_process("/usr/bin/env", nullptr, 0, options);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, c.message);
    }
}

}  // namespace

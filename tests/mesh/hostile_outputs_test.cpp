// Runs whose outputs are made to hurt: FIFOs and folders where outputs go,
// outputs that would land on inputs or on each other, folders that hold
// earlier outputs, stale levels, interrupts in a batch and while the sheet
// renders; and odd files whose levels came out silently wrong. Each runs the
// real binary and checks its exit status, its exact message and what the
// folders hold afterwards.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

#include "mesh_test_files.h"

namespace {

using qelt_mesh_test::list_dir;
using qelt_mesh_test::read_file_bytes;
using qelt_mesh_test::TempDir;
using qelt_mesh_test::write_file;

const char kTriangle[] = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
const char kQuad[] = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n";
const char kEarlier[] = "an earlier level\n";

class Outputs : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"in", "out"})
            mkdir(dir.file(name).c_str(), 0755);
    }

    qelt_test::ProcessResult run(const std::vector<std::string>& args) {
        qelt_test::ProcessOptions options;
        options.timeout_ms = 60000;
        return qelt_mesh_test::run_lod_mesh(args, options);
    }

    // Every file under folder (not following links) with its bytes; a FIFO
    // or folder as a mark.
    std::map<std::string, std::string> contents(const std::string& folder) {
        std::map<std::string, std::string> all;
        for (const std::string& name : list_dir(folder)) {
            std::string path = folder + "/" + name;
            struct stat info;
            lstat(path.c_str(), &info);
            if (S_ISDIR(info.st_mode)) {
                for (const auto& inner : contents(path))
                    all[name + "/" + inner.first] = inner.second;
                all[name + "/"] = "(folder)";
            } else {
                all[name] = S_ISREG(info.st_mode) ? read_file_bytes(path) : "(not regular)";
            }
        }
        return all;
    }

    // Runs the front end in a process group of its own and, once the file
    // at wait_for exists, sends sig to the whole group (as a terminal's
    // Ctrl-C does) or to the front end alone; returns how it ended.
    qelt_test::ProcessResult run_and_signal(const std::vector<std::string>& args, const std::string& wait_for,
                                            const char* sig, const std::vector<std::string>& env = {},
                                            bool group = true) {
        std::string script = "setsid \"$@\" & front=$!; "
                             "while [ ! -s \"$0\" ]; do sleep 0.05; done; kill -" + std::string(sig) +
                             (group ? " -- -$front" : " $front") + "; wait $front";
        qelt_test::ProcessOptions options;
        options.args = {"-c", script, wait_for, qelt_mesh_test::lod_mesh_path()};
        options.args.insert(options.args.end(), args.begin(), args.end());
        options.extra_env = env;
        options.timeout_ms = 60000;
        return qelt_test::run_process("/bin/bash", nullptr, 0, options);
    }

    TempDir dir;
};

// A FIFO, a folder or a device where an output goes is refused before
// anything is opened (opening a FIFO would wait for a writer forever),
// with --force too, and stays as it was.
TEST_F(Outputs, NonRegularFilesAtOutputNamesAreRefused) {
    std::string input = dir.file("in/in.obj");
    write_file(input, "mtllib lib.mtl\n" + std::string(kQuad));
    write_file(dir.file("in/lib.mtl"), "newmtl m\n");
    struct Case {
        const char* name;
        const char* output;  // under out/
        bool fifo;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"FIFO at a level", "in_lod1.obj", true, {}},
        {"FIFO at a level, --force", "in_lod1.obj", true, {"--force"}},
        {"folder at a level, --force", "in_lod1.obj", false, {"--force"}},
        {"FIFO at a copied library", "lib.mtl", true, {}},
    };
    for (const Case& c : cases) {
        std::string output = dir.file(std::string("out/") + c.output);
        if (c.fifo)
            mkfifo(output.c_str(), 0644);
        else
            mkdir(output.c_str(), 0755);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", dir.file("out"), input});
        qelt_test::ProcessResult result = run(args);
        EXPECT_EQ(result.status, 2) << c.name;
        EXPECT_EQ(result.err, "qelt-lod-mesh: " + output + " exists and is not a regular file\n") << c.name;
        EXPECT_EQ(contents(dir.file("out")),
                  (std::map<std::string, std::string>{
                      {c.output + std::string(c.fifo ? "" : "/"), c.fifo ? "(not regular)" : "(folder)"}}))
            << c.name;
        if (c.fifo)
            unlink(output.c_str());
        else
            rmdir(output.c_str());
    }
}

// No output replaces an input of the run, nor a file an input refers to:
// not a level, not a copy of a material library written back over itself
// (levels beside their source), not the report, the sheet or the JSON
// summary (over the input, its material library or its texture).
TEST_F(Outputs, OutputsNeverReplaceInputs) {
    std::string in = dir.file("in");
    mkdir(dir.file("in/tex").c_str(), 0755);
    write_file(dir.file("in/a.obj"), "mtllib lib.mtl\n" + std::string(kQuad));
    // Copied beside the levels, the library names its texture bare.
    write_file(dir.file("in/lib.mtl"), "newmtl m\nmap_Kd tex/skin.png\n");
    write_file(dir.file("in/tex/skin.png"), "png");
    write_file(dir.file("in/b.obj"), kQuad);
    write_file(dir.file("in/b_lod1.obj"), kTriangle);
    const std::map<std::string, std::string> before = contents(in);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {"library copied over itself", {"--force", "-o", in, in + "/a.obj"},
         "the copy " + in + "/lib.mtl would replace a file the input refers to (write the levels to another folder)"},
        {"level over another input", {"--force", "-o", in, in + "/b.obj", in + "/b_lod1.obj"},
         in + "/b_lod1.obj is an input of this run; a level written there would replace it"},
        {"report over the input", {"--report", in + "/b.obj", "-o", dir.file("out"), in + "/b.obj"},
         "--report " + in + "/b.obj is an input of this run"},
        {"summary over the input", {"--json=" + in + "/b.obj", "-o", dir.file("out"), in + "/b.obj"},
         "--json " + in + "/b.obj is an input of this run"},
        {"summary over a material library", {"--json=" + in + "/lib.mtl", "-o", dir.file("out"), in + "/a.obj"},
         "--json " + in + "/lib.mtl is a file an input of this run refers to"},
        {"sheet over a texture", {"--sheet", in + "/tex/skin.png", "-o", dir.file("out"), in + "/a.obj"},
         "--sheet " + in + "/tex/skin.png is a file an input of this run refers to"},
    };
    for (const Case& c : cases) {
        qelt_test::ProcessResult result = run(c.args);
        EXPECT_EQ(result.status, 2) << c.name;
        EXPECT_EQ(result.err, "qelt-lod-mesh: " + c.message + "\n") << c.name;
        EXPECT_EQ(contents(in), before) << c.name;
        EXPECT_EQ(list_dir(dir.file("out")), std::vector<std::string>()) << c.name;
    }
}

// Files two inputs bring beside their levels: the same bytes under one name
// are shared; different bytes under one name fail both inputs, whichever
// came first, rather than leave one input's levels on the other's
// materials; a copy named like a level fails its input rather than be
// dropped.
TEST_F(Outputs, CopiesThatCross) {
    for (const char* name : {"one", "two", "three"})
        mkdir(dir.file(std::string("in/") + name).c_str(), 0755);
    write_file(dir.file("in/one/a.obj"), "mtllib lib.mtl\n" + std::string(kQuad));
    write_file(dir.file("in/one/lib.mtl"), "newmtl red\n");
    write_file(dir.file("in/two/b.obj"), "mtllib lib.mtl\n" + std::string(kQuad));
    write_file(dir.file("in/two/lib.mtl"), "newmtl blue\n");
    write_file(dir.file("in/three/c.obj"), "mtllib lib.mtl\n" + std::string(kQuad));
    write_file(dir.file("in/three/lib.mtl"), "newmtl red\n");
    std::string a = dir.file("in/one/a.obj"), b = dir.file("in/two/b.obj"), c = dir.file("in/three/c.obj");
    std::string out = dir.file("out");

    qelt_test::ProcessResult result = run({"-j", "2", "-o", out, a, b});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "qelt-lod-mesh: " + a + ": the copy " + out + "/lib.mtl differs from the file of that name " +
                              b + " brings (give the inputs separate output folders)\n" +
                              "qelt-lod-mesh: " + b + ": the copy " + out + "/lib.mtl differs from the file of that name " +
                              a + " brings (give the inputs separate output folders)\n");
    EXPECT_EQ(list_dir(out), std::vector<std::string>());

    result = run({"-o", out, a, c});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(list_dir(out), (std::vector<std::string>{"a_lod1.obj", "c_lod1.obj", "lib.mtl"}));

    // A texture that the library names like a level.
    write_file(dir.file("in/one/lib.mtl"), "newmtl red\nmap_Kd a_lod1.obj\n");
    write_file(dir.file("in/one/a_lod1.obj"), "not a level");
    result = run({"-o", dir.file("out2"), a});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "qelt-lod-mesh: the copy " + dir.file("out2") +
                              "/a_lod1.obj would replace a file this run writes (a level, the report or the summary)\n");
    EXPECT_EQ(list_dir(dir.file("out2")), std::vector<std::string>());
}

// A folder run takes none of this program's outputs for inputs: neither
// levels written beside their sources nor an output folder inside it.
TEST_F(Outputs, FolderRunsSkipTheirOwnOutputs) {
    std::string set = dir.file("in");
    write_file(set + "/a.obj", kQuad);
    write_file(set + "/a_lod1_notes.obj", kQuad);  // not a level's name: an input
    for (const std::string& out : {set, set + "/lods"}) {
        for (int pass = 0; pass < 2; ++pass) {
            qelt_test::ProcessResult result = run({"--force", "--json", "-o", out, set});
            EXPECT_EQ(result.status, 0) << out << ": " << result.err;
            EXPECT_EQ(result.out.find("_lod1.obj\", \"status\""), std::string::npos) << out;
        }
    }
    EXPECT_EQ(list_dir(set), (std::vector<std::string>{"a.obj", "a_lod1.obj", "a_lod1_notes.obj",
                                                       "a_lod1_notes_lod1.obj", "lods"}));
    EXPECT_EQ(list_dir(set + "/lods"), (std::vector<std::string>{"a_lod1.obj", "a_lod1_notes_lod1.obj"}));
}

// --force with fewer levels than before, or one file where there were
// several, removes the earlier levels of that input this program wrote;
// a file of another kind under such a name stays.
TEST_F(Outputs, ForceRemovesStaleLevels) {
    std::string input = dir.file("in/a.obj");
    write_file(input, kQuad);
    std::string out = dir.file("out");
    qelt_test::ProcessResult result = run({"--lods", "0.9,0.6,0.3", "-o", out, input});
    ASSERT_EQ(result.status, 0) << result.err;
    write_file(out + "/a_lod7.obj", "someone else's\n");
    write_file(out + "/b_lod3.obj", read_file_bytes(out + "/a_lod3.obj"));  // another input's name
    result = run({"--force", "--lods", "0.5", "-o", out, input});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(list_dir(out), (std::vector<std::string>{"a_lod1.obj", "a_lod7.obj", "b_lod3.obj"}));

    std::string gltf = dir.file("in/g.gltf");
    write_file(gltf, R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":36,"uri":"data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAA"}],)"
                     R"("bufferViews":[{"buffer":0,"byteLength":36}],"accessors":[{"bufferView":0,"componentType":5126,)"
                     R"("count":3,"type":"VEC3"}],"meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}]})");
    result = run({"--separate", "--lods", "1,1", "-o", out, gltf});
    ASSERT_EQ(result.status, 0) << result.err;
    result = run({"--force", "--lods", "1", "-o", out, gltf});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(list_dir(out), (std::vector<std::string>{"a_lod1.obj", "a_lod7.obj", "b_lod3.obj", "g_lods.gltf"}));
}

// Ctrl-C in a batch: the inputs finished before it stay, complete and
// stamped; the one in flight is rolled back; the next run goes on from
// there.
TEST_F(Outputs, InterruptedBatchKeepsFinishedInputs) {
    for (const char* name : {"a", "b", "c"})
        write_file(dir.file(std::string("in/") + name + ".obj"), kQuad);
    // The first run of the update tool (which makes the levels) answers;
    // the second never does.
    std::string tool = qelt_mesh_test::write_script(
        dir, "tool",
        "if [ -e \"$0.ran\" ]; then echo $$ > \"$0.pid\"; exec sleep 1000; fi\n"
        ": > \"$0.ran\"; exec \"" + qelt_mesh_test::update_tool_path() + "\"\n");
    std::string out = dir.file("out");
    qelt_test::ProcessResult result =
        run_and_signal({"--update-tool", tool, "-j", "1", "-o", out, dir.file("in")}, tool + ".pid", "INT");
    EXPECT_EQ(result.status, 130);
    EXPECT_EQ(result.err, "qelt-lod-mesh: stopped by SIGINT; kept the 1 input finished before it, rolled back the rest\n");
    EXPECT_EQ(list_dir(out), (std::vector<std::string>{"a_lod1.obj"}));

    result = run({"--json", "-o", out, dir.file("in")});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("\"status\": \"skipped\""), std::string::npos) << result.out;
    EXPECT_EQ(list_dir(out), (std::vector<std::string>{"a_lod1.obj", "b_lod1.obj", "c_lod1.obj"}));
}

// A signal while the sheet renders, sent to the whole group (the renderer
// dies too) or to the front end alone (the renderer finishes the sheet):
// either way the earlier level and sheet are back as they were, and
// neither the new level nor any picture stays.
TEST_F(Outputs, SignalWhileTheSheetRenders) {
    std::string input = dir.file("in/in.obj");
    write_file(input, kQuad);
    // Chromium, once it has said it started and given the signal time.
    std::string chromium = qelt_mesh_test::write_script(
        dir, "chromium", "echo $$ > \"$0.pid\"; sleep 1; exec /usr/bin/chromium \"$@\"\n");
    for (bool group : {true, false}) {
        write_file(dir.file("out/in_lod1.obj"), kEarlier);
        write_file(dir.file("out/in.png"), "an earlier sheet");
        unlink((chromium + ".pid").c_str());
        qelt_test::ProcessResult result =
            run_and_signal({"--force", "--report", dir.file("out/in.html"), "--sheet", dir.file("out/in.png"), "-o",
                            dir.file("out"), input},
                           chromium + ".pid", "TERM", {"QELT_CHROMIUM=" + chromium}, group);
        EXPECT_EQ(result.status, 143) << group;
        EXPECT_EQ(result.err, "qelt-lod-mesh: stopped by SIGTERM; no level written\n") << group;
        EXPECT_EQ(contents(dir.file("out")),
                  (std::map<std::string, std::string>{{"in_lod1.obj", kEarlier}, {"in.png", "an earlier sheet"}}))
            << group;
    }
}

// An OBJ level's faces, as the "v" numbers of their corners, and its
// positions.
struct ObjLevel {
    std::vector<std::vector<int>> faces;
    std::vector<std::array<double, 3>> positions;
};

ObjLevel read_obj_level(const std::string& text) {
    ObjLevel level;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line.substr(std::min<size_t>(2, line.size())));
        if (line.compare(0, 2, "v ") == 0) {
            std::array<double, 3> p{};
            words >> p[0] >> p[1] >> p[2];
            level.positions.push_back(p);
        } else if (line.compare(0, 2, "f ") == 0) {
            std::vector<int> face;
            std::string word;
            while (words >> word)
                face.push_back(std::stoi(word));
            level.faces.push_back(face);
        }
    }
    return level;
}

// A face of more than 255 corners is read whole, and so is every face
// after it (the loader counts corners in a byte).
TEST_F(Outputs, LongPolygons) {
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += "v " + std::to_string(std::cos(i * 2 * M_PI / 300)) + " " + std::to_string(std::sin(i * 2 * M_PI / 300)) + " 0\n";
    text += "f";
    for (int i = 1; i <= 300; ++i)
        text += " " + std::to_string(i);
    text += "\n";
    for (int q = 0; q < 100; ++q) {
        for (int corner = 0; corner < 4; ++corner)
            text += "v " + std::to_string(3 + q + (corner == 1 || corner == 2)) + " " + std::to_string(corner / 2) + " 0\n";
        text += "f -4 -3 -2 -1\n";
    }
    std::string input = dir.file("in/poly.obj");
    write_file(input, text);
    qelt_test::ProcessResult result = run({"--json", "--lods", "1", "-o", dir.file("out"), input});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("\"source\": {\"triangles\": 498,"), std::string::npos) << result.out;
    EXPECT_EQ(read_obj_level(read_file_bytes(dir.file("out/poly_lod1.obj"))).faces.size(), 498u);
}

// A double-sided card without normals: its two layers share positions but
// wind opposite ways. Importers give such a level smooth normals from the
// faces around each "v"; where a level's faces of both sides share one,
// they cancel and the card shades black. No corner of the level may.
TEST_F(Outputs, DoubleSidedCardsKeepTheirSides) {
    std::string text;
    for (int layer = 0; layer < 2; ++layer)
        for (int y = 0; y <= 4; ++y)
            for (int x = 0; x <= 4; ++x)
                text += "v " + std::to_string(x) + " " + std::to_string(y) + " 0\n";
    for (int layer = 0; layer < 2; ++layer) {
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 4; ++x) {
                int v = 1 + layer * 25 + y * 5 + x;
                text += layer == 0 ? "f " + std::to_string(v) + " " + std::to_string(v + 1) + " " +
                                         std::to_string(v + 6) + " " + std::to_string(v + 5) + "\n"
                                   : "f " + std::to_string(v) + " " + std::to_string(v + 5) + " " +
                                         std::to_string(v + 6) + " " + std::to_string(v + 1) + "\n";
            }
        }
    }
    std::string input = dir.file("in/card.obj");
    write_file(input, text);
    for (const char* lods : {"1", "0.5"}) {
        qelt_test::ProcessResult result = run({"--force", "--lods", lods, "-o", dir.file("out"), input});
        ASSERT_EQ(result.status, 0) << result.err;
        ObjLevel level = read_obj_level(read_file_bytes(dir.file("out/card_lod1.obj")));
        std::map<int, double> normal_z;  // per "v": the summed face normals' z (the card lies in z = 0)
        for (const std::vector<int>& face : level.faces) {
            double z = 0.0;
            for (size_t i = 0; i < face.size(); ++i) {
                const auto& p = level.positions.at(size_t(face[i] - 1));
                const auto& q = level.positions.at(size_t(face[(i + 1) % face.size()] - 1));
                z += p[0] * q[1] - q[0] * p[1];
            }
            for (int v : face)
                normal_z[v] += z;
        }
        ASSERT_FALSE(normal_z.empty()) << lods;
        for (const auto& corner : normal_z)
            EXPECT_NE(corner.second, 0.0) << lods << ": v " << corner.first;
    }
}

}  // namespace

// Input files made to hurt: references out of the input's folder, FIFOs and
// folders where files should be, nesting and counts made to exhaust the
// stack or memory, values made to be misread, tools that never answer, and
// interrupted runs. Each runs the real binary under CPU and memory limits
// and must end with its exact message, leave no byte of an outside file in
// any output, and keep what the output folder held before.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "mesh_test_files.h"


namespace {

using qelt_mesh_test::TempDir;
using qelt_mesh_test::write_file;
using qelt_mesh_test::read_file_bytes;

const char kSecret[] = "TOKEN-c0ffee-TOKEN";  // 18 bytes; 12 of them make a triangle's positions
const char kEarlier[] = "an earlier level\n";

// A glTF file: one mesh "M" with a POSITION accessor of 3 floats x 3, and
// whatever else is given.
std::string gltf(const std::string& buffers, const std::string& extra = "", const std::string& accessor = "") {
    std::string position = accessor.empty() ? R"({"componentType":5126,"count":3,"type":"VEC3"})" : accessor;
    return R"({"asset":{"version":"2.0"},)" + buffers + R"("accessors":[)" + position +
           R"(],"meshes":[{"name":"M","primitives":[{"attributes":{"POSITION":0}}]}])" + extra + "}";
}

std::string buffer(const std::string& uri, size_t length) {
    return R"("buffers":[{"byteLength":)" + std::to_string(length) + R"(,"uri":")" + uri +
           R"("}],"bufferViews":[{"buffer":0,"byteLength":)" + std::to_string(length) + "}],";
}

// Three zero positions and a valid buffer beside an image at uri.
std::string image(const std::string& uri) {
    return gltf(buffer("data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", 36),
                R"(,"images":[{"uri":")" + uri + R"("}],"textures":[{"source":0}])",
                R"({"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"})");
}

// A triangle a level can be made of (positions (0,0,0), (1,0,0), (0,1,0)),
// with extra members.
std::string triangle(const std::string& extra) {
    return gltf(buffer("data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAA", 36),
                extra, R"({"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"})");
}

// A folder holding in/ (the input's folder), secret/ beside it (never to be
// read), work/ (the working directory, holding a file only it has), and
// out/ with an earlier level in it.
class Hostile : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"in", "secret", "work", "out"})
            mkdir(dir.file(name).c_str(), 0755);
        write_file(dir.file("secret/token.txt"), kSecret);
        write_file(dir.file("secret/token.mtl"), std::string("newmtl ") + kSecret + "\n");
        write_file(dir.file("work/only_here.bin"), kSecret);
        write_file(dir.file("in/four.bin"), "abcd");
        mkfifo(dir.file("in/fifo").c_str(), 0644);
        mkfifo(dir.file("in/fifo.gltf").c_str(), 0644);
        mkdir(dir.file("in/folder").c_str(), 0755);
        mkdir(dir.file("in/folder.obj").c_str(), 0755);
        symlink("../secret/token.txt", dir.file("in/link.bin").c_str());
        write_file(dir.file("out/in_lod1.gltf"), kEarlier);
        write_file(dir.file("out/in_lod1.obj"), kEarlier);
    }

    // Runs qelt-lod-mesh in work/ under a CPU limit and, outside the
    // sanitizers (whose runtime reserves more), a data limit.
    qelt_test::ProcessResult run(const std::vector<std::string>& args, unsigned cpu_seconds = 30) {
        std::string limits = "ulimit -t " + std::to_string(cpu_seconds) + "; ";
#ifndef QELT_SANITIZE
        limits += "ulimit -d 2000000; ";  // KiB
#endif
        qelt_test::ProcessOptions options;
        options.args = {"-c", limits + "cd \"$0\" && exec \"$@\"", dir.file("work"),
                        qelt_mesh_test::lod_mesh_path()};
        options.args.insert(options.args.end(), args.begin(), args.end());
        options.timeout_ms = 60000;
        return qelt_test::run_process("/bin/sh", nullptr, 0, options);
    }

    // out/ holds exactly what it held before, and nothing anywhere under the
    // folder but secret/ has a byte of the secret.
    void expect_untouched(const std::string& name) {
        EXPECT_EQ(qelt_mesh_test::list_dir(dir.file("out")),
                  (std::vector<std::string>{"in_lod1.gltf", "in_lod1.obj"}))
            << name;
        EXPECT_EQ(read_file_bytes(dir.file("out/in_lod1.gltf")), kEarlier) << name;
        EXPECT_EQ(read_file_bytes(dir.file("out/in_lod1.obj")), kEarlier) << name;
    }

    TempDir dir;
};

std::string repeat(const std::string& item, size_t times) {
    std::string list = item;
    for (size_t i = 1; i < times; ++i)
        list += "," + item;
    return list;
}

// text with its first find replaced by by.
std::string replace(std::string text, const std::string& find, const std::string& by) {
    return text.replace(text.find(find), find.size(), by);
}

struct Case {
    const char* name;
    const char* input_name;  // under in/
    std::string input;       // empty: the input is already there
    std::string message;     // after "qelt-lod-mesh: IN: "
    std::vector<std::string> args = {};
};

TEST_F(Hostile, FilesAreRefusedWithTheirOwnNames) {
    std::string deep = "[" + std::string(15000, '[') + std::string(15000, ']') + "]";
    std::string weights =
        // Three zero positions, joints 0 and weights (inf, 0, 0, 0) per vertex.
        R"("buffers":[{"byteLength":96,"uri":"data:application/octet-stream;base64,)"
        "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAACAfwAAAAAAAAAAAAAAAAAAgH8AAAAA"
        "AAAAAAAAAAAAAIB/AAAAAAAAAAAAAAAA"
        R"("}],"bufferViews":[{"buffer":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":12},)"
        R"({"buffer":0,"byteOffset":48,"byteLength":48}],)";
    std::string skinned = R"({"asset":{"version":"2.0"},)" + weights +
                          R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"},)"
                          R"({"bufferView":1,"componentType":5121,"count":3,"type":"VEC4"},)"
                          R"({"bufferView":2,"componentType":5126,"count":3,"type":"VEC4"}],)"
                          R"("meshes":[{"name":"M","primitives":[{"attributes":{"POSITION":0,"JOINTS_0":1,)"
                          R"("WEIGHTS_0":2}}]}]})";
    const Case cases[] = {
        {"buffer up and out", "in.gltf", gltf(buffer("../secret/token.txt", 12)),
         "buffer '../secret/token.txt': not inside the input's folder"},
        {"buffer up and out, escaped", "in.gltf", gltf(buffer("%2e%2e/secret/token.txt", 12)),
         "buffer '%2e%2e/secret/token.txt': not inside the input's folder"},
        {"buffer absolute", "in.gltf", gltf(buffer("file:///etc/passwd", 12)),
         "buffer 'file:///etc/passwd': not inside the input's folder"},
        {"buffer through a symlink", "in.gltf", gltf(buffer("link.bin", 12)),
         "buffer 'link.bin': not inside the input's folder"},
        {"buffer only in the working directory", "in.gltf", gltf(buffer("only_here.bin", 18)),
         "buffer 'only_here.bin': not found"},
        {"buffer of the wrong length", "in.gltf", gltf(buffer("four.bin", 12)),
         "buffer 'four.bin': its byteLength does not match the file"},
        {"buffer a FIFO", "in.gltf", gltf(buffer("fifo", 12)), "buffer 'fifo': not a regular file"},
        {"buffer a folder", "in.gltf", gltf(buffer("folder", 12)), "buffer 'folder': not a regular file"},
        {"image absolute", "in.gltf", image("/etc/shadow"), "image '/etc/shadow': not inside the input's folder"},
        {"image up and out", "in.gltf", image("../../secret/token.txt"),
         "image '../../secret/token.txt': not inside the input's folder"},
        {"image a FIFO", "in.gltf", image("fifo"), "image 'fifo': not a regular file"},
        {"deep JSON", "in.gltf", gltf("", R"(,"extras":)" + deep), "its JSON nests deeper than 128 levels"},
        {"accessor of billions of zeros", "in.gltf",
         gltf("", "", R"({"componentType":5126,"count":178956970,"type":"VEC3"})"),
         "mesh 'M' has 59652323 triangles, more than the limit of 2000000"},
        {"indexed accessor of millions of zeros", "in.gltf",
         R"({"asset":{"version":"2.0"},)" + buffer("data:application/octet-stream;base64,AAAAAAAAAAAAAAAA", 12) +
         R"("accessors":[{"componentType":5126,"count":1000001,"type":"VEC3"},)"
         R"({"bufferView":0,"componentType":5125,"count":3,"type":"SCALAR"}],"meshes":[{"name":"M","primitives":[)"
         R"({"attributes":{"POSITION":0},"indices":1}]}]})",
         "mesh 'M' has 1000001 vertices, more than the limit of 1000000"},
        {"infinite joint weight", "in.gltf", skinned, "mesh 'M', primitive 0: its WEIGHTS_0 has a value that is not finite"},
        {"a million materials", "in.gltf", triangle(R"(,"materials":[)" + repeat(R"({"name":"m"})", 1000000) + "]"),
         "its JSON would take more than 256 MiB once parsed"},
        {"nested extras", "in.gltf", triangle(R"(,"extras":[)" + repeat("[[[],[]],[]]", 1700000) + "]"),
         "its JSON would take more than 256 MiB once parsed"},
        {"meshes sharing one large accessor", "in.gltf",
         replace(gltf("", "", R"({"componentType":5126,"count":999999,"type":"VEC3"})"), R"("meshes":[)",
                 R"("meshes":[)" + repeat(R"({"primitives":[{"attributes":{"POSITION":0}}]})", 199) + ","),
         "its triangle primitives would take 16021 MiB to build, more than the limit of 1024 MiB"},
        {"morph targets sharing one accessor", "in.gltf",
         replace(gltf("", "", R"({"componentType":5126,"count":99999,"type":"VEC3"})"), R"({"POSITION":0}})",
                 R"({"POSITION":0},"targets":[)" + repeat(R"({"POSITION":0})", 4000) + "]}"),
         "its triangle primitives would take 4585 MiB to build, more than the limit of 1024 MiB"},
        {"node its own child", "in.gltf", triangle(R"(,"nodes":[{"mesh":0,"children":[0]}])"),
         "node 0 is among its own descendants (the node tree has a cycle)"},
        {"nodes in a cycle", "in.gltf", triangle(R"(,"nodes":[{"mesh":0},{"children":[2]},{"children":[1]}])"),
         "node 1 is among its own descendants (the node tree has a cycle)"},
        {"node with two parents", "in.gltf", triangle(R"(,"nodes":[{"children":[2]},{"children":[2]},{"mesh":0}])"),
         "node 2 is a child of two nodes"},
        {"unknown required extension", "in.gltf",
         triangle(R"(,"extensionsUsed":["EXT_x\u0007"],"extensionsRequired":["EXT_x\u0007"])"),
         "the file requires the glTF extension 'EXT_x\\x07', which this program does not know"},
        {"glTF input a FIFO", "fifo.gltf", "", "cannot read it: it is not a regular file"},
        {"OBJ input a folder", "folder.obj", "", "no mesh files in it (.obj, .gltf, .glb, .fbx, .dae, .b3d, .x, .smd, .md5mesh, .mesh, .mesh.xml, .iqm, "
                                                  ".md2 or .md3)"},
        {"material library up and out", "in.obj", "mtllib ../secret/token.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n",
         "material library '../secret/token.mtl': not inside the input's folder"},
        {"material library a FIFO", "in.obj", "mtllib fifo\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n",
         "material library 'fifo': not a regular file"},
        {"nan position", "in.obj", "v nan 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", "the mesh: positions must be finite"},
        {"inf position", "in.obj", "v 0 -INF 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", "the mesh: positions must be finite"},
        {"nan normal", "in.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 nan\nf 1//1 2//1 3//1\n",
         "the mesh: attributes must be finite"},
        {"index past 64 bits", "in.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 99999999999999999999\n",
         "a face has an index that is out of range"},
        {"index past 32 bits", "in.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 4294967299\n",
         "a face has an index that is out of range"},
        {"allowed root that is no folder", "in.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", "",
         {"--allow-outside", "ALLOW"}},
    };
    for (const Case& c : cases) {
        std::string input = dir.file(std::string("in/") + c.input_name);
        if (!c.input.empty())
            write_file(input, c.input);
        std::vector<std::string> args = {"--force", "-o", dir.file("out"), input};
        std::string message = "qelt-lod-mesh: " + input + ": " + c.message + "\n";
        for (const std::string& arg : c.args)
            args.push_back(arg == "ALLOW" ? dir.file("secret/token.txt") : arg);
        if (!c.args.empty())
            message = "qelt-lod-mesh: --allow-outside " + dir.file("secret/token.txt") + ": not a directory\n";
        qelt_test::ProcessResult result = run(args);
        EXPECT_EQ(result.status, 2) << c.name;
        EXPECT_EQ(result.err, message) << c.name;
        EXPECT_EQ(result.out, "") << c.name;
        expect_untouched(c.name);
        if (!c.input.empty())
            unlink(input.c_str());
    }
}

// What the policy allows is read, and its bytes reach the level: a file
// inside, and one outside once its folder is allowed.
TEST_F(Hostile, AllowedFilesAreRead) {
    std::string input = dir.file("in/in.gltf");
    write_file(dir.file("in/data.bin"), std::string("\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x80\x3f\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x80\x3f\0\0\0\0", 36));
    std::string accessor = R"({"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"})";
    write_file(input, gltf(buffer("data.bin", 36), "", accessor));
    qelt_test::ProcessResult result = run({"--lods", "1", "-o", dir.file("fresh"), input});
    EXPECT_EQ(result.status, 0) << result.err;

    write_file(dir.file("secret/data.bin"), read_file_bytes(dir.file("in/data.bin")));
    write_file(input, gltf(buffer("../secret/data.bin", 36), "", accessor));
    result = run({"--separate", "--lods", "1", "-o", dir.file("fresh2"), input});
    EXPECT_EQ(result.status, 2);
    result = run({"--separate", "--lods", "1", "--allow-outside", dir.file("secret"), "-o", dir.file("fresh2"), input});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(qelt_mesh_test::list_dir(dir.file("fresh2")), (std::vector<std::string>{"in_lod1.gltf"}));
}

// The same JSON as a binary glTF file, with bin as its buffer.
std::string glb(std::string json, std::string bin) {
    json.append((4 - json.size() % 4) % 4, ' ');
    bin.append((4 - bin.size() % 4) % 4, '\0');
    auto u32 = [](size_t value) {
        std::string bytes(4, '\0');
        for (int i = 0; i < 4; ++i)
            bytes[static_cast<size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
        return bytes;
    };
    return "glTF" + u32(2) + u32(12 + 8 + json.size() + 8 + bin.size()) + u32(json.size()) + "JSON" + json +
           u32(bin.size()) + std::string("BIN\0", 4) + bin;
}

// Objects glTF allows to be empty (a scene, a node, a texture) are written
// as objects, in either format, so that a level reads back.
TEST_F(Hostile, EmptyObjectsStayObjects) {
    const std::string empties = R"(,"scenes":[{"nodes":[0]},{}],"scene":0,"nodes":[{"mesh":0},{}],"textures":[{}])";
    const std::string accessor = R"({"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"})";
    const std::string positions("\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x80\x3f\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x80\x3f\0\0\0\0", 36);
    write_file(dir.file("in/in.gltf"),
               gltf(buffer("data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAA", 36),
                    empties, accessor));
    write_file(dir.file("in/in.glb"),
               glb(gltf(R"("buffers":[{"byteLength":36}],"bufferViews":[{"buffer":0,"byteLength":36}],)", empties,
                        accessor),
                   positions));
    for (bool separate : {true, false}) {
        for (const char* extension : {".gltf", ".glb"}) {
            std::string name = std::string(separate ? "separate " : "one file ") + extension;
            std::vector<std::string> args = {"--lods", "1", "-o", dir.file(name), dir.file(std::string("in/in") + extension)};
            if (separate)
                args.insert(args.begin(), "--separate");
            qelt_test::ProcessResult result = run(args);
            ASSERT_EQ(result.status, 0) << name << ": " << result.err;
            std::string written = dir.file(name + (separate ? "/in_lod1" : "/in_lods") + extension);
            EXPECT_EQ(read_file_bytes(written).find("null"), std::string::npos) << name;
            // Read back: a one-file chain parses, and is then refused as
            // one that has levels already.
            args.back() = written;
            args[args.size() - 2] = dir.file(name + " again");
            result = run(args);
            if (separate)
                EXPECT_EQ(result.status, 0) << name << ": " << result.err;
            else
                EXPECT_EQ(result.err, "qelt-lod-mesh: the file already has levels of detail (MSFT_lod)\n") << name;
        }
    }
}

// OBJ work is linear in the file: 320,000 distinct material names, each
// used once, within the CPU limit.
TEST_F(Hostile, ManyMaterialNames) {
    std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    for (int i = 0; i < 320000; ++i)
        text += "usemtl m" + std::to_string(i) + "\n";
    text += "f 1 2 3\n";
    std::string input = dir.file("in/in.obj");
    write_file(input, text);
    qelt_test::ProcessResult result = run({"--lods", "1", "-o", dir.file("fresh"), input}, 20);
    EXPECT_EQ(result.status, 0) << result.err;
}

const char kTriangle[] = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
// Two triangles: a level of one is simplified (a triangle alone is kept as
// it is, with no tool run).
const char kQuad[] = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3\nf 1 3 4\n";

// Whether the process whose id the file holds still runs (a zombie no
// longer does: it waits only for a parent to reap it).
bool process_alive(const std::string& pid_file) {
    std::string pid = read_file_bytes(pid_file);
    while (!pid.empty() && pid.back() == '\n')
        pid.pop_back();
    if (pid.empty())
        return false;
    // A killed process dies when it is next scheduled, which on a busy
    // machine can be a moment after the kill: give it up to 5 s.
    for (int tries = 0; tries < 100; ++tries) {
        std::string stat = read_file_bytes("/proc/" + pid + "/stat");
        size_t end = stat.rfind(')');
        if (end == std::string::npos || end + 2 >= stat.size() || stat[end + 2] == 'Z')
            return false;
        usleep(50000);
    }
    return true;
}

// A tool that never answers, and one that leaves a process holding its
// output, are killed at the timeout with their process group; the run
// fails and writes nothing. (Both programs a run may use are the stand-in.)
TEST_F(Hostile, ToolsThatNeverAnswer) {
    std::string input = dir.file("in/in.obj");
    write_file(input, kQuad);
    struct Tool {
        const char* name;
        std::string body;
    };
    const Tool tools[] = {
        {"silent", "echo $$ > \"$0.pid\"; exec sleep 1000\n"},
        {"leaves a child", "sleep 1000 & echo $! > \"$0.pid\"; exit 0\n"},
    };
    for (const Tool& t : tools) {
        std::string tool = qelt_mesh_test::write_script(dir, t.name, t.body);
        qelt_test::ProcessResult result =
            run({"--tool", tool, "--update-tool", tool, "--timeout", "1", "-o", dir.file("out/sub/deeper"), input});
        EXPECT_EQ(result.status, 2) << t.name;
        if (std::string(t.name) == "silent") {
            EXPECT_EQ(result.err, "qelt-lod-mesh: level 1 (0.5): " + tool + " did not finish within 1000 ms\n");
        }
        EXPECT_FALSE(process_alive(tool + ".pid")) << t.name;
        expect_untouched(t.name);
    }
}

// SIGINT, SIGTERM or SIGHUP: the tools die with the front end, the earlier
// files survive, nothing new stays, and the status tells the signal.
TEST_F(Hostile, InterruptedRuns) {
    std::string input = dir.file("in/in.obj");
    write_file(input, kQuad);
    std::string tool = qelt_mesh_test::write_script(dir, "tool", "echo $$ > \"$0.pid\"; exec sleep 1000\n");
    const std::pair<const char*, int> signals[] = {{"INT", 130}, {"TERM", 143}, {"HUP", 129}};
    for (const auto& s : signals) {
        unlink((tool + ".pid").c_str());
        std::string script = "\"$@\" & front=$!; "
                             "while [ ! -s \"$0.pid\" ]; do sleep 0.05; done; kill -" + std::string(s.first) +
                             " $front; wait $front";
        qelt_test::ProcessOptions options;
        options.args = {"-c", script, tool, qelt_mesh_test::lod_mesh_path(), "--tool", tool, "--update-tool", tool,
                        "-o", dir.file("out/new"), input};
        options.timeout_ms = 60000;
        qelt_test::ProcessResult result = qelt_test::run_process("/bin/sh", nullptr, 0, options);
        EXPECT_EQ(result.status, s.second) << s.first;
        EXPECT_EQ(result.err, std::string("qelt-lod-mesh: stopped by SIG") + s.first + "; no level written\n");
        EXPECT_FALSE(process_alive(tool + ".pid")) << s.first;
        expect_untouched(s.first);
    }
}

// A run that fails after its levels were renamed into place (here the
// summary cannot be written) puts back the files they replaced and removes
// the folders it made.
TEST_F(Hostile, FailedRunsKeepEarlierLevels) {
    std::string input = dir.file("in/in.obj");
    write_file(input, kTriangle);
    for (const char* out : {"out", "out/new/deeper"}) {
        qelt_test::ProcessOptions options;
        options.args = {"--force", "--lods", "1", "-o", dir.file(out), input};
        options.stdout_mode = qelt_test::StdoutMode::kDevFull;
        qelt_test::ProcessResult result =
            qelt_test::run_process(qelt_mesh_test::lod_mesh_path(), nullptr, 0, options);
        EXPECT_EQ(result.status, 2) << out;
        EXPECT_EQ(result.err, "qelt-lod-mesh: cannot write the summary to stdout\n") << out;
        expect_untouched(out);
    }
}

// -j and --timeout: a huge -j is cut to what the machine holds, not
// refused; a timeout out of range is.
TEST_F(Hostile, JobsAndTimeoutFlags) {
    std::string input = dir.file("in/in.obj");
    write_file(input, kTriangle);
    qelt_test::ProcessResult result = run({"-j", "1000000", "--lods", "1", "-o", dir.file("fresh"), input});
    EXPECT_EQ(result.status, 0) << result.err;
    for (const char* value : {"0", "-1", "x", "86401"}) {
        result = run({"--timeout", value, "-o", dir.file("fresh"), input});
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, std::string("qelt-lod-mesh: --timeout takes seconds from 1 to 86400: '") + value + "'\n");
    }
}

}  // namespace

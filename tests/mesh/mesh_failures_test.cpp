// Every way qelt-lod-mesh refuses its command line, its input or its
// output, through the real binary: exit status, the exact stderr line, and
// nothing written (no stdout, no level files).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "mesh_fixtures.h"
#include "mesh_test_files.h"
#include "qelt_version.h"

namespace {

using qelt_mesh_test::TempDir;

// One row of a failure table. Rows are brace-initialised in field order, so a field added or moved
// here changes the meaning of each row in the tables below. The defaults a case does not care
// about still have to be written out, as with the input name of a case that gives no input.
struct Failure {
    const char* name;
    std::vector<std::string> args;  // "IN" and "OUT" stand for the input file and output directory
    std::string input;              // written to the input file, unless empty
    const char* input_name;         // file name of the input
    // The program's prefix and the closing newline are left out, since expect_failures adds both.
    // "OUT" is replaced here as well, as in the clash message that names OUT/in_lod1.obj.
    std::string message;            // after "qelt-lod-mesh: "; "IN" stands for the input path
};

// Replaces each occurrence, including one inside a longer word, so a message that had the capitals
// IN within another word would be altered too. The pattern must not be empty, because an empty one
// matches at each position.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    // The search resumes behind the inserted text. A path that itself contains the pattern is
    // therefore not expanded again, which would otherwise keep the loop running without end.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Runs the program once per row and compares the exit status, the whole of stderr and the whole of
// stdout. The checks are EXPECTs, so one wrong row does not stop the rows after it, and the row's
// name is printed with each mismatch.
void expect_failures(const std::vector<Failure>& failures, int status) {
    for (const Failure& f : failures) {
        // A directory for each row keeps the input of one case from being found by the next, which
        // matters for the rows that expect the input to be missing.
        TempDir dir;
        // The name is part of the case because the extension decides how the file is read: kQuad
        // is accepted as in.obj but refused as in.stl, and broken glTF gives a different message
        // as in.gltf than as in.glb.
        std::string input = dir.file(f.input_name);
        // With no text the file is not created at all, rather than created empty. The "missing"
        // rows depend on this to get "No such file or directory".
        if (!f.input.empty())
            qelt_mesh_test::write_file(input, f.input);
        // The path is only computed, not created, so whatever is listed there after the run was
        // put there by the program.
        std::string out = dir.file("out");
        std::vector<std::string> args;
        // A placeholder counts only when it is the whole argument, unlike in messages, where it is
        // replaced anywhere. An argument such as "--tool=IN" would reach the program as it stands.
        for (const std::string& arg : f.args)
            args.push_back(arg == "IN" ? input : arg == "OUT" ? out : arg);
        qelt_test::ProcessResult result = qelt_mesh_test::run_lod_mesh(args);
        EXPECT_EQ(result.status, status) << f.name;
        // Comparing the full text means that a second line on stderr, a warning for example, fails
        // the case just as a wrong message does.
        EXPECT_EQ(result.err, "qelt-lod-mesh: " + replace_all(replace_all(f.message, "OUT", out), "IN", input) + "\n") << f.name;
        EXPECT_EQ(result.out, "") << f.name;
        EXPECT_TRUE(qelt_mesh_test::list_dir(out).empty()) << f.name;
    }
}

// A unit square of four vertices, cut along the diagonal from vertex 1 to vertex 3 into two
// triangles. It is a valid mesh, so a refusal in the command line cases comes from the arguments
// and not from the contents of the file.
const char kQuad[] = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3\nf 1 3 4\n";

// Numeric limits are probed just past the edge where they have one: 1001 for a maximum of 1000,
// 65537 for 65536, 8 for 7. In "9,9,10" the equal neighbours are allowed and only the step from 9
// to 10 is refused, so the message quotes that pair. A trailing comma, as in "0.5,", counts as one
// more, empty value. The "no value" rows put the option last, so that no following argument can be
// taken as its value.
TEST(MeshFailures, CommandLine) {
    expect_failures(
        {
            {"no input", {"-o", "OUT"}, "", "in.obj", "no input file (see --help)"},
            {"empty input", {"", "-o", "OUT"}, kQuad, "in.obj", "an input path is empty"},
            {"same input twice", {"IN", "IN", "-o", "OUT"}, kQuad, "in.obj",
             "two inputs would write OUT/in_lod1.obj (give them separate output folders)"},
            {"unknown", {"--bogus", "IN"}, kQuad, "in.obj", "unknown option '--bogus' (see --help)"},
            {"unknown joined", {"--bogus=1", "IN"}, kQuad, "in.obj", "unknown option '--bogus' (see --help)"},
            {"no value", {"IN", "--lods"}, kQuad, "in.obj", "--lods needs a value"},
            {"no short value", {"IN", "-o"}, kQuad, "in.obj", "-o needs a value"},
            {"no long value", {"IN", "--output-dir"}, kQuad, "in.obj", "--output-dir needs a value"},
            {"unknown short", {"-x", "IN"}, kQuad, "in.obj", "unknown option '-x' (see --help)"},
            {"value to a switch", {"--lock-border=1", "IN"}, kQuad, "in.obj", "unknown option '--lock-border' (see --help)"},
            {"ratio above 1", {"--lods", "0.5,1.5", "IN", "-o", "OUT"}, kQuad, "in.obj",
             "--lods takes shares from 0 to 1, separated by commas: '1.5'"},
            {"ratio not a number", {"--lods", "half", "IN", "-o", "OUT"}, kQuad, "in.obj",
             "--lods takes shares from 0 to 1, separated by commas: 'half'"},
            {"empty ratio", {"--lods", "0.5,", "IN", "-o", "OUT"}, kQuad, "in.obj",
             "--lods takes shares from 0 to 1, separated by commas: ''"},
            {"rising shares", {"--lods", "0.1,0.5", "IN", "-o", "OUT"}, kQuad, "in.obj",
             "--lods goes from the finest level to the coarsest; each at most the one before: '0.5' follows '0.1'"},
            {"rising counts", {"--triangles", "9,9,10", "IN", "-o", "OUT"}, kQuad, "in.obj",
             "--triangles goes from the finest level to the coarsest; each at most the one before: '10' follows "
             "'9'"},
            {"zero triangles", {"--triangles", "0", "IN", "-o", "OUT"}, kQuad, "in.obj",
             "--triangles takes counts of at least 1, separated by commas: '0'"},
            {"both kinds", {"--lods", "0.5", "--triangles", "9", "IN", "-o", "OUT"}, kQuad, "in.obj",
             "give the levels once, with --lods or --triangles"},
            {"error above 1", {"--error", "2", "IN", "-o", "OUT"}, kQuad, "in.obj",
             "--error takes a relative error from 0 to 1: '2'"},
            {"negative weight", {"--normal-weight", "-1", "IN", "-o", "OUT"}, kQuad, "in.obj",
             "--normal-weight takes a finite weight of at least 0: '-1'"},
            {"infinite weight", {"--uv-weight=inf", "IN", "-o", "OUT"}, kQuad, "in.obj",
             "--uv-weight takes a finite weight of at least 0: 'inf'"},
            {"skin weight", {"--skin-weight", "x", "IN", "-o", "OUT"}, kQuad, "in.obj",
             "--skin-weight takes a finite weight of at least 0: 'x'"},
            {"zero pixels", {"--pixel-error", "0", "IN", "-o", "OUT"}, kQuad, "in.obj",
             "--pixel-error takes pixels above 0, at most 1000: '0'"},
            {"pixels not a number", {"--pixel-error=nan", "IN", "-o", "OUT"}, kQuad, "in.obj",
             "--pixel-error takes pixels above 0, at most 1000: 'nan'"},
            {"pixels past 1000", {"--pixel-error", "1001", "IN", "-o", "OUT"}, kQuad, "in.obj",
             "--pixel-error takes pixels above 0, at most 1000: '1001'"},
            {"pixels and shares", {"--pixel-error", "1", "--lods", "0.5", "IN", "-o", "OUT"}, kQuad, "in.obj",
             "--pixel-error chooses the levels; leave out --lods and --triangles"},
            {"counts and pixels", {"--triangles", "9", "--pixel-error=2", "IN", "-o", "OUT"}, kQuad, "in.obj",
             "--pixel-error chooses the levels; leave out --lods and --triangles"},
            {"cap without pixels", {"--max-levels", "3", "IN", "-o", "OUT"}, kQuad, "in.obj",
             "--max-levels goes with --pixel-error"},
            {"floor without pixels", {"--lods", "0.5", "--min-triangles", "3", "IN", "-o", "OUT"}, kQuad, "in.obj",
             "--min-triangles goes with --pixel-error"},
            {"more levels than Unity holds", {"--pixel-error", "1", "--max-levels", "8", "IN", "-o", "OUT"}, kQuad,
             "in.obj", "--max-levels takes a count from 1 to 7: '8'"},
            {"no levels", {"--pixel-error", "1", "--max-levels", "0", "IN", "-o", "OUT"}, kQuad, "in.obj",
             "--max-levels takes a count from 1 to 7: '0'"},
            {"floor of nothing", {"--pixel-error", "1", "--min-triangles", "0", "IN", "-o", "OUT"}, kQuad, "in.obj",
             "--min-triangles takes a count of at least 1: '0'"},
            {"screen too tall", {"--screen-height", "65537", "IN", "-o", "OUT"}, kQuad, "in.obj",
             "--screen-height takes pixels from 1 to 65536: '65537'"},
            {"screen of no height", {"--screen-height", "0", "IN", "-o", "OUT"}, kQuad, "in.obj",
             "--screen-height takes pixels from 1 to 65536: '0'"},
            {"zero jobs", {"-j", "0", "IN", "-o", "OUT"}, kQuad, "in.obj", "-j takes a count of at least 1: '0'"},
            {"empty tool", {"--tool=", "IN", "-o", "OUT"}, kQuad, "in.obj", "--tool needs a path"},
            {"empty blender", {"--blender=", "IN", "-o", "OUT"}, kQuad, "in.obj", "--blender needs a path"},
            {"file type", {"IN", "-o", "OUT"}, kQuad, "in.stl", "IN: not a file type this reads (.obj, .gltf, .glb, .fbx, .dae, .b3d, .x, .smd, .md5mesh, .mesh, "
                                                                  ".mesh.xml, .iqm, .md2 or .md3)"},
        },
        2);
}

// OBJ indices count from 1, so 9 is out of range with three vertices, and 0 is refused by the
// parser, whose own wording follows the path. A two-corner face and a line yield no triangle,
// while "f 1 1 1" does yield one and so gets as far as the vertex count check. The value 1e39 lies
// beyond the largest float, about 3.4e38, and so ends up infinite.
TEST(MeshFailures, ObjFiles) {
    expect_failures(
        {
            {"missing", {"IN", "-o", "OUT"}, "", "in.obj", "IN: cannot read it: No such file or directory"},
            {"position index", {"IN", "-o", "OUT"}, "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 9\n", "in.obj",
             "IN: a face refers to 'v' number 9, but the file has 3"},
            {"texcoord index", {"IN", "-o", "OUT"}, "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nf 1/1 2/2 3/1\n", "in.obj",
             "IN: a face refers to 'vt' number 2, but the file has 1"},
            {"normal index", {"IN", "-o", "OUT"}, "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nf 1//1 2//1 3//4\n",
             "in.obj", "IN: a face refers to 'vn' number 4, but the file has 1"},
            {"zero index", {"IN", "-o", "OUT"}, "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 0 1 2\n", "in.obj",
             "IN: Failed parse `f' line(e.g. zero value for face index. line 4.)"},
            {"no faces", {"IN", "-o", "OUT"}, "v 0 0 0\nv 1 0 0\nv 0 1 0\n", "in.obj",
             "IN: the mesh has no triangles"},
            {"only lines", {"IN", "-o", "OUT"}, "v 0 0 0\nv 1 0 0\nv 0 1 0\nl 1 2 3\nf 1 2\n", "in.obj",
             "IN: the mesh has no triangles"},
            {"one vertex", {"IN", "-o", "OUT"}, "v 0 0 0\nf 1 1 1\n", "in.obj",
             "IN: the mesh has fewer than 3 vertices"},
            {"infinite position", {"IN", "-o", "OUT"}, "v 1e39 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", "in.obj",
             "IN: the mesh: positions must be finite"},
            {"infinite normal", {"IN", "--normal-weight", "0.5", "-o", "OUT"},
             "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 -1e39\nf 1//1 2//1 3//1\n", "in.obj",
             "IN: the mesh: attributes must be finite"},
        },
        2);
}

// Each of the two inputs breaks one limit and stays well below the other, so the expected message
// does not depend on which limit is checked first. Both are generated because they run to many
// megabytes.
TEST(MeshFailures, ObjFilesOverTheLimits) {
    // Two million and one triangles over three vertices.
    std::string triangles = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    // The same face is repeated, which keeps the vertices at three and shows that identical
    // triangles are each counted.
    for (int f = 0; f < 2000001; ++f)
        triangles += "f 1 2 3\n";
    // One million and two vertices: one position with as many texture
    // coordinates, three to a triangle.
    std::string vertices = "v 0 0 0\n";
    // The pair of remainder and quotient differs for each t: 0 gives "0 0", 1234 gives "234 1" and
    // 1000001 gives "1 1000". With equal pairs, corners could be merged as duplicates and the
    // count could fall back under the limit.
    for (int t = 0; t < 1000002; ++t)
        vertices += "vt " + std::to_string(t % 1000) + " " + std::to_string(t / 1000) + "\n";
    // The count must be a multiple of three for the last face to be complete, and 1000002 is the
    // first one above the limit of 1000000. The last round has t = 999999 and uses texture
    // coordinates 1000000 to 1000002, the highest that exist. This makes 333334 triangles. The
    // index is t + 1 because OBJ counts from 1.
    for (int t = 0; t < 1000002; t += 3)
        vertices += "f 1/" + std::to_string(t + 1) + " 1/" + std::to_string(t + 2) + " 1/" + std::to_string(t + 3) +
                    "\n";
    // The vertex message reports 1000002 although the file has a single "v" line: what is counted
    // is the distinct combinations of position and texture coordinate.
    expect_failures(
        {
            {"triangles", {"IN", "-o", "OUT"}, triangles, "in.obj",
             "IN: the mesh has 2000001 triangles, more than the limit of 2000000"},
            {"vertices", {"IN", "-o", "OUT"}, vertices, "in.obj",
             "IN: the mesh has 1000002 vertices, more than the limit of 1000000"},
        },
        2);
}

// glTF files written by hand: each is the smallest file with its fault.
std::string gltf(const std::string& accessors, const std::string& primitive, const std::string& extra = "") {
    // The pieces are pasted in unchecked. Several accessors must already be separated by commas,
    // and the extra text must start with a comma, since it follows the closed "meshes" array
    // inside the top-level object. The mesh name and its single primitive are what the messages
    // refer to as "mesh 'M', primitive 0".
    return R"({"asset":{"version":"2.0"},"accessors":[)" + accessors + R"(],"meshes":[{"name":"M","primitives":[)" +
           primitive + "]}]" + extra + "}";
}

// Two million and one triangles, every index 0, as 8-bit indices in a
// binary chunk (tinygltf wants indices in a buffer view).
std::string many_triangles_glb() {
    tinygltf::Model model;
    model.asset.version = "2.0";
    model.buffers.emplace_back();
    // 2000001 triangles times 3 corners make 6000003 one-byte indices. The buffer has one byte
    // more, to reach a multiple of four, the alignment that binary glTF chunks need. The view
    // below covers only the 6000003 real ones.
    model.buffers[0].data.assign(6000004, 0);
    tinygltf::BufferView view;
    view.buffer = 0;
    view.byteLength = 6000003;
    model.bufferViews.push_back(view);
    // The positions get no buffer view, and glTF defines such an accessor as all zeros. Three
    // vertices therefore exist without any data, and index 0 is in range for them.
    tinygltf::Accessor positions, indices;
    positions.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
    positions.type = TINYGLTF_TYPE_VEC3;
    positions.count = 3;
    indices.bufferView = 0;
    indices.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE;
    indices.type = TINYGLTF_TYPE_SCALAR;
    indices.count = 6000003;
    // The order fixes the numbers used below: POSITION refers to accessor 0 and the indices to
    // accessor 1.
    model.accessors = {positions, indices};
    tinygltf::Primitive primitive;
    primitive.attributes["POSITION"] = 0;
    primitive.indices = 1;
    tinygltf::Mesh mesh;
    mesh.name = "M";
    mesh.primitives.push_back(primitive);
    model.meshes.push_back(mesh);
    return qelt_mesh_test::gltf_bytes(model, true);
}

// Having no buffer view, this accessor stands for three points at the origin, by glTF's rule that
// missing data reads as zeros. The cases that use it need no buffer for their positions, so the
// fault under test is the only one in the file.
const char kZeroPositions[] = R"({"componentType":5126,"count":3,"type":"VEC3"})";

TEST(MeshFailures, GltfFiles) {
    // The view is 12 bytes long, enough for one position of three floats. The case that uses it
    // asks for three positions, 36 bytes, and so reaches past the end.
    const std::string buffer12 = R"(,"buffers":[{"byteLength":12,"uri":"data:application/octet-stream;base64,AAAAAAAAAAAAAAAA"}],)"
                                 R"("bufferViews":[{"buffer":0,"byteLength":12}])";
    // The view is long enough for the three one-byte indices of its accessor, so that case gets
    // past the length check and fails on the value of an index.
    const std::string index_buffer = R"(,"buffers":[{"byteLength":4,"uri":"data:application/octet-stream;base64,AAEHAA=="}],)"
                                     R"("bufferViews":[{"buffer":0,"byteLength":4}])";
    // The vertex limit is tested with an accessor that merely declares 1000002 elements and has no
    // data behind it, which keeps that file tiny. The Draco case has otherwise usable geometry, so
    // naming the extension in "extensionsUsed" is enough for the refusal. Messages of the JSON and
    // binary parsers are expected word for word behind the path.
    expect_failures(
        {
            {"missing", {"IN", "-o", "OUT"}, "", "in.gltf", "IN: cannot read it: No such file or directory"},
            {"not json", {"IN", "-o", "OUT"}, "{", "in.gltf",
             "IN: JSON string too short."},
            {"not glb", {"IN", "-o", "OUT"}, "this is no binary glTF", "in.glb", "IN: Invalid magic."},
            {"past the view", {"IN", "-o", "OUT"},
             gltf(R"({"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"})",
                  R"({"attributes":{"POSITION":0}})", buffer12),
             "in.gltf", "IN: mesh 'M', primitive 0: an accessor reaches past the end of buffer view 0"},
            {"index past the vertices", {"IN", "-o", "OUT"},
             gltf(std::string(kZeroPositions) + R"(,{"bufferView":0,"componentType":5121,"count":3,"type":"SCALAR"})",
                  R"({"attributes":{"POSITION":0},"indices":1})", index_buffer),
             "in.gltf", "IN: mesh 'M', primitive 0: an index is past its 3 vertices"},
            {"missing view", {"IN", "-o", "OUT"},
             gltf(R"({"bufferView":4,"componentType":5126,"count":3,"type":"VEC3"})",
                  R"({"attributes":{"POSITION":0}})"),
             "in.gltf", "IN: a reference to a buffer view that does not exist"},
            {"counts differ", {"IN", "-o", "OUT"},
             gltf(std::string(kZeroPositions) + R"(,{"componentType":5126,"count":4,"type":"VEC3"})",
                  R"({"attributes":{"POSITION":0,"NORMAL":1}})"),
             "in.gltf", "IN: mesh 'M', primitive 0: its attributes differ in count"},
            {"no position", {"IN", "-o", "OUT"},
             gltf(kZeroPositions, R"({"attributes":{"NORMAL":0}})"), "in.gltf",
             "IN: mesh 'M', primitive 0: it has no POSITION"},
            {"position type", {"IN", "-o", "OUT"},
             gltf(R"({"componentType":5126,"count":3,"type":"VEC2"})", R"({"attributes":{"POSITION":0}})"),
             "in.gltf", "IN: mesh 'M', primitive 0: its POSITION has the wrong element type"},
            {"compressed", {"IN", "-o", "OUT"},
             gltf(kZeroPositions, R"({"attributes":{"POSITION":0}})",
                  R"(,"extensionsUsed":["KHR_draco_mesh_compression"])"),
             "in.gltf", "IN: the file uses the glTF extension KHR_draco_mesh_compression, which is not supported"},
            {"points only", {"IN", "-o", "OUT"}, gltf(kZeroPositions, R"({"attributes":{"POSITION":0},"mode":0})"),
             "in.gltf", "IN: the file has no triangles"},
            {"vertices over the limit", {"IN", "-o", "OUT"},
             gltf(R"({"componentType":5126,"count":1000002,"type":"VEC3"})", R"({"attributes":{"POSITION":0}})"),
             "in.gltf", "IN: mesh 'M' has 1000002 vertices, more than the limit of 1000000"},
            {"triangles over the limit", {"IN", "-o", "OUT"}, many_triangles_glb(), "in.glb",
             "IN: mesh 'M' has 2000001 triangles, more than the limit of 2000000"},
        },
        2);
}

// These runs do not go through expect_failures because they need control over the program's stdout
// and because the directory is meant to hold more than the input.
TEST(MeshFailures, Output) {
    TempDir dir;
    std::string input = dir.file("in.obj");
    qelt_mesh_test::write_file(input, kQuad);
    // A regular file where the program needs a directory. It blocks both the path itself and a
    // path below it, and the two fail with the same system error.
    std::string blocker = dir.file("file");
    qelt_mesh_test::write_file(blocker, "x");
    struct Case {
        // These are real paths and not placeholders, as nothing is substituted in this test.
        std::vector<std::string> args;
        qelt_test::StdoutMode stdout_mode;
        std::string message;
    };
    const Case cases[] = {
        {{"-o", blocker, input}, qelt_test::StdoutMode::kPipe,
         "cannot create the output directory " + blocker + ": Not a directory"},
        {{"-o", blocker + "/sub", input}, qelt_test::StdoutMode::kPipe,
         "cannot create the output directory " + blocker + "/sub: Not a directory"},
        {{"-o", dir.file("out"), input}, qelt_test::StdoutMode::kDevFull, "cannot write the summary to stdout"},
        {{"-o", dir.file("out"), input}, qelt_test::StdoutMode::kClosed, "cannot write the summary to stdout"},
    };
    // The cases share one directory, and its complete listing is checked after each run. Only the
    // two files written above may remain, so each case also starts from the same state as the
    // first.
    for (const Case& c : cases) {
        qelt_test::ProcessOptions options;
        options.stdout_mode = c.stdout_mode;
        qelt_test::ProcessResult result = qelt_mesh_test::run_lod_mesh(c.args, options);
        EXPECT_EQ(result.status, 2) << c.message;
        EXPECT_EQ(result.err, "qelt-lod-mesh: " + c.message + "\n");
        EXPECT_EQ(result.out, "");
        // The levels written before the summary failed are gone, and so is
        // the directory made for them.
        EXPECT_EQ(qelt_mesh_test::list_dir(dir.path()), (std::vector<std::string>{"file", "in.obj"}));
    }
}

}  // namespace

namespace {

// No input is given, which without the flag would be a failure with status 2.
TEST(CommandLine, HelpGoesToStdoutAndIsNoFailure) {
    for (const char* flag : {"-h", "--help"}) {
        qelt_test::ProcessResult result = qelt_mesh_test::run_lod_mesh({flag});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        // Searching backwards from position 0 can match only at the very start, so this tests for
        // a prefix.
        EXPECT_EQ(result.out.rfind("usage: qelt-lod-mesh [options] INPUT...\n", 0), 0u);
        // One line of the help is pinned exactly, with its column spacing and the default of 0.1,
        // so a change to either has to be made here too.
        EXPECT_NE(result.out.find("--normal-weight W       vertex normals (default 0.1: measured to shade"), std::string::npos);
    }
}

// The package's version, and the filter and simplifier built with it; like
// --help it ends the run before any input is looked at.
TEST(CommandLine, VersionNamesTheProgramItsFilterAndTheSimplifier) {
    TempDir dir;
    // The input named here does not exist. If the program tried to read it, the run would fail as
    // in the "missing" cases instead of returning 0.
    qelt_test::ProcessResult result = qelt_mesh_test::run_lod_mesh({"--version", "-o", dir.file("out"), dir.file("none.obj")});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    std::vector<std::string> lines = qelt_mesh_test::lines_of(result.out);
    // This has to be an ASSERT, since the checks below index both lines.
    ASSERT_EQ(lines.size(), 2u) << result.out;
    // The version macro is joined to the text as adjacent string literals, so it must expand to a
    // string literal itself.
    EXPECT_EQ(lines[0], "qelt-lod-mesh " QELT_VERSION);
    EXPECT_EQ(lines[1].rfind("qelt-character-lod " QELT_VERSION ", ", 0), 0u) << lines[1];
    // Only the simplifier's name is checked and not its version, so a different release of the
    // library does not break the test.
    EXPECT_NE(lines[1].find(" meshoptimizer "), std::string::npos) << lines[1];
    // The output directory was named on the command line, so an empty listing also shows that it
    // was not created.
    EXPECT_TRUE(qelt_mesh_test::list_dir(dir.path()).empty());
}

}  // namespace

// The front end's plain pieces: option parsing, the request builder, skin
// channels, relative paths and the summary table.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "mesh/requests/build_requests.h"
#include "mesh/options/options.h"
#include "files/paths.h"
#include "mesh/requests/skin_channels.h"
#include "mesh/summary/summary.h"
#include "mesh/levels/level_triangles.h"
#include "protocol/update_format.h"

namespace {

// Every field of options, so that one comparison covers them all.
std::string describe(const qelt_mesh::Options& o) {
    // Default stream formatting keeps six significant digits, so a float set from "0.02" prints as
    // 0.02 again, and bools print as 0 or 1. The expected strings below rely on both.
    std::ostringstream out;
    out << "input=";
    for (const std::string& input : o.inputs)
        out << input << ";";
    out << " levels=";
    // A level prints as kind, ratio, triangle count and the text it was given, so "--triangles
    // 1000" shows as count 0/1000/1000 and a 0.5 share as share 0.5/0/0.5. The field a kind does
    // not use must stay 0.
    for (const qelt_mesh::LevelTarget& level : o.levels)
        out << (level.is_ratio ? "share " : "count ") << level.ratio << "/" << level.triangles << "/" << level.text
            << ",";
    const qelt_mesh::RequestSettings& r = o.request;
    out << " error=" << r.target_error << " weights=" << r.weights.normal << "," << r.weights.uv << ","
        << r.weights.skin << " options=" << r.options << " out=" << o.output_dir << " tool=" << o.tool
        << " jobs=" << o.jobs << " help=" << o.help << " separate=" << o.separate << " force=" << o.force
        << " json=" << o.json << ":" << o.json_path;
    return out.str();
}

TEST(Options, EveryFlagInEverySpelling) {
    // Shared by two cases, one passing values as separate arguments and one after "=", so the two
    // spellings cannot drift apart.
    const std::string all_set = "input=mesh.glb; levels=share 0.5/0/0.5,share 0.25/0/0.25,share 0/0/0, error=0.02 "
                                "weights=0,2.5,0.25 options=65 out=out tool=/bin/tool jobs=3 help=0 separate=1 force=1 json=1:r.json";
    struct Case {
        std::vector<std::string> args;
        std::string expected;
    };
    // The less obvious rules are in the short cases. "--json" takes a value only after "=", so the
    // "b" behind it is a second input, and "--json=-" leaves the path empty. "--" ends the
    // options, which makes "-odd.obj" an input, while a lone "-" is an input anyway. Short options
    // may have their value attached, as in "-j4" and "-od". With "-h" the default level is not
    // filled in, so levels stays empty.
    const Case cases[] = {
        {{"in.obj"},
         "input=in.obj; levels=share 0.5/0/0.5, error=1 weights=0,1,0 options=64 out=. tool= jobs=0 help=0 "
         "separate=0 force=0 json=0:"},
        {{"a.obj", "--json", "b", "--json=-"},
         "input=a.obj;b; levels=share 0.5/0/0.5, error=1 weights=0,1,0 options=64 out=. tool= jobs=0 help=0 "
         "separate=0 force=0 json=1:"},
        {{"--lock-border", "--regularize", "--lods", "0.5,0.25,0", "--error", "0.02", "--normal-weight", "0",
          "--uv-weight", "2.5", "--skin-weight", "0.25", "--output-dir", "out", "--tool", "/bin/tool", "--jobs", "3",
          "--separate", "--force", "--json=r.json", "mesh.glb"},
         all_set},
        {{"--lock-border", "--regularize", "--lods=0.5,0.25,0", "--error=0.02", "--normal-weight=0", "--uv-weight=2.5",
          "--skin-weight=0.25", "--output-dir=out", "--tool=/bin/tool", "--jobs=3", "--separate", "--force", "--json=r.json", "mesh.glb"},
         all_set},
        {{"-o", "d", "-j", "2", "--triangles", "1000,10", "--", "-odd.obj"},
         "input=-odd.obj; levels=count 0/1000/1000,count 0/10/10, error=1 weights=0,1,0 options=64 out=d tool= "
         "jobs=2 help=0 separate=0 force=0 json=0:"},
        {{"-j4", "-od", "-", "-h"},
         "input=-; levels= error=1 weights=0,1,0 options=64 out=d tool= jobs=4 help=1 separate=0 force=0 json=0:"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        // The parser expects the program name in argv[0]. After this insertion args[1] is the
        // case's first real argument, which labels its failures.
        args.insert(args.begin(), "qelt-lod-mesh");
        // These pointers lead into the strings of args, so args must not be changed once the loop
        // has run.
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(&arg[0]);
        qelt_mesh::Options options;
        // An empty string means success; otherwise the result is the error message.
        EXPECT_EQ(qelt_mesh::parse_options(static_cast<int>(argv.size()), argv.data(), options), "") << args[1];
        EXPECT_EQ(describe(options), c.expected) << args[1];
    }
}

// A mesh of two parts and a second mesh: part 0 has normals, more texture
// sets than fit and a vertex no triangle uses; part 1 is skinned.
qelt_mesh::MeshModel builder_model() {
    qelt_mesh::MeshModel model;
    model.mesh_labels = {"mesh 'A'", "mesh 'B'"};
    // Parts start out in mesh 0, so the first two share a mesh and only the last one is moved.
    model.parts.resize(3);
    qelt_mesh::MeshPart& first = model.parts[0];
    // Vertex 2, at (9, 9, 9), is the one no triangle uses. It lies far out so that it would change
    // the extent if it were counted.
    first.positions = {0, 0, 0, 1, 0, 0, 9, 9, 9, 0, 2, 0};
    first.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    // Each set holds 8 floats, a u and v for each of the 4 vertices. Twenty sets would need 40
    // attributes, more than the 32 a vertex can have.
    first.texcoords.assign(20, std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f});
    first.indices = {0, 1, 3};
    qelt_mesh::MeshPart& second = model.parts[1];
    second.positions = {0, 0, 1, 1, 0, 1, 0, 1, 1};
    second.skin.slots = 1;
    second.skin.joints = {2, 2, 5};
    second.skin.weights = {1.0f, 1.0f, 1.0f};
    // The reversed order shows whether the request keeps the corner order, and with it the
    // winding.
    second.indices = {2, 1, 0};
    model.parts[2] = second;
    model.parts[2].mesh = 1;
    return model;
}

TEST(BuildRequests, AttributesInOrderWithinTheBudget) {
    qelt_mesh::MeshModel model = builder_model();
    std::vector<qelt_mesh::MeshRequest> requests;
    qelt_mesh::RequestSettings skinned;  // normals and joint weights count (they are off by default)
    skinned.weights.normal = 0.5f;
    skinned.weights.skin = 1.0f;
    ASSERT_EQ(qelt_mesh::build_requests(model, skinned, requests), "");
    ASSERT_EQ(requests.size(), 2u);
    const qelt_mesh::MeshRequest& both = requests[0];
    EXPECT_EQ(both.label, "mesh 'A'");
    EXPECT_EQ(both.parts, (std::vector<size_t>{0, 1}));
    // The unused vertex is left out; part 1 follows part 0.
    std::vector<std::pair<uint32_t, uint32_t>> sources;
    for (const qelt_mesh::SourceVertex& s : both.sources)
        sources.emplace_back(s.part, s.vertex);
    EXPECT_EQ(sources, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 0}, {0, 1}, {0, 3}, {1, 0}, {1, 1}, {1, 2}}));
    // Part 0's corners 0, 1, 3 become 0, 1, 2 because vertex 2 is dropped. Part 1's vertices start
    // at 3, so its corners 2, 1, 0 become 5, 4, 3.
    EXPECT_EQ(both.request.indices, (std::vector<uint32_t>{0, 1, 2, 5, 4, 3}));
    EXPECT_EQ(both.request.vertex_count, 6u);
    // The longest side of the box around the used vertices: y runs from 0 to 2, while x and z run
    // from 0 to 1.
    EXPECT_EQ(both.extent, 2.0f);
    // Normal, 14 of the 20 sets, and one skin channel fill the 32 attributes.
    std::vector<float> weights(3, 0.5f);
    // The normal takes 3 values and the skin channel 1, which leaves 28 of the 32, or 14 sets of
    // two. Part 1 has two weighted joints, 2 and 5, yet they get a single channel here.
    weights.insert(weights.end(), 28, 1.0f);
    weights.push_back(1.0f);
    EXPECT_EQ(both.request.attribute_weights, weights);
    ASSERT_EQ(both.request.attributes.size(), 6u * 32u);
    // Source vertex 3 is request vertex 2, so its values start at 2 * 32 = 64. They are stored
    // unscaled: the normal's z is still 1 although its weight is 0.5. The first set's last pair,
    // 0.7 and 0.8, follows.
    const float* third = &both.request.attributes[2 * 32];  // part 0, vertex 3
    EXPECT_EQ(std::vector<float>(third, third + 5), (std::vector<float>{0, 0, 1, 0.7f, 0.8f}));
    // Part 0 has no skin, so its slot in the shared layout is filled with zero.
    EXPECT_EQ(third[31], 0.0f);
    const float* fourth = &both.request.attributes[3 * 32];  // part 1, vertex 0: no normal or set
    EXPECT_EQ(std::vector<float>(fourth, fourth + 31), std::vector<float>(31, 0.0f));
    EXPECT_EQ(fourth[31], 1.0f);
    EXPECT_EQ(requests[1].label, "mesh 'B'");
}

TEST(BuildRequests, AConstantAttributeWhenAllWeightsAreZero) {
    qelt_mesh::MeshModel model = builder_model();
    qelt_mesh::RequestSettings settings;
    // With no weight left there would be no attributes at all. The builder then adds one that is 0
    // at each of the 6 vertices, with weight 1, so it cannot favor any collapse.
    settings.weights = {0.0f, 0.0f, 0.0f};
    settings.options = qelt::kOptionLockBorder;
    settings.target_error = 0.25f;
    std::vector<qelt_mesh::MeshRequest> requests;
    ASSERT_EQ(qelt_mesh::build_requests(model, settings, requests), "");
    const qelt::LodRequest& request = requests[0].request;
    EXPECT_EQ(request.attribute_weights, std::vector<float>{1.0f});
    EXPECT_EQ(request.attributes, std::vector<float>(6, 0.0f));
    EXPECT_EQ(request.options, qelt::kOptionLockBorder);
    EXPECT_EQ(request.target_error, 0.25f);
    // The request asks for the full index count, so by itself it calls for no reduction.
    EXPECT_EQ(request.target_index_count, request.index_count);
}

// Two quads side by side, each with corners of its own where they meet
// (x = 1): as two regions of one part, as two parts, as one region whose
// texture coordinates jump there (a UV seam), and as a double-sided card
// (the second quad lies on the first, wound the other way).
TEST(BuildRequests, VertexFlagsProtectWhereSeamsMustNotBeCrossed) {
    qelt_mesh::MeshPart quads;
    // Vertices 1 and 4 share the position (1, 0, 0), and 2 and 7 share (1, 1, 0). Their u values
    // differ, 1 against 5, which makes the seam.
    quads.positions = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 0, 2, 0, 0, 2, 1, 0, 1, 1, 0};
    quads.texcoords = {{0, 0, 1, 0, 1, 1, 0, 1, 5, 0, 6, 0, 6, 1, 5, 1}};
    quads.indices = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    qelt_mesh::MeshPart card = quads;
    // Vertices 4 to 7 take the positions of 0 to 3, so each corner of the card has a twin on the
    // other side.
    for (size_t v = 4; v < 8; ++v)
        std::copy(&quads.positions[3 * (v - 4)], &quads.positions[3 * (v - 4)] + 3, &card.positions[3 * v]);
    card.indices = {0, 1, 2, 0, 2, 3, 4, 6, 5, 4, 7, 6};
    struct Case {
        const char* name;
        std::vector<qelt_mesh::MeshPart> parts;
        std::vector<uint32_t> regions;  // of the first part
        std::vector<int> protected_vertices;  // request vertices, in part order
    };
    // Both parts keep all eight vertices but only one quad's indices. Since unused vertices are
    // dropped, left supplies request vertices 0 to 3 and right 4 to 7, the same numbering as in
    // the one-part cases.
    qelt_mesh::MeshPart left = quads, right = quads;
    left.indices.resize(6);
    right.indices.erase(right.indices.begin(), right.indices.begin() + 6);
    // A border between regions or parts protects the vertices on both sides of it, here 1, 2, 4
    // and 7. A jump in texture coordinates alone protects none, and the card, whose two sides
    // coincide everywhere, has all eight protected.
    const Case cases[] = {
        {"two regions", {quads}, {0, 0, 0, 0, 1, 1, 1, 1}, {1, 2, 4, 7}},
        {"two parts", {left, right}, {}, {1, 2, 4, 7}},
        {"a UV seam", {quads}, {}, {}},
        {"a double-sided card", {card}, {}, {0, 1, 2, 3, 4, 5, 6, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qelt_mesh::MeshModel model;
        model.mesh_labels = {"the mesh"};
        model.parts = c.parts;
        // An empty list stands for a part that is not divided into regions.
        model.parts[0].regions = c.regions;
        std::vector<qelt_mesh::MeshRequest> requests;
        ASSERT_EQ(qelt_mesh::build_requests(model, qelt_mesh::RequestSettings(), requests), "");
        ASSERT_EQ(requests.size(), 1u);
        const qelt_mesh::MeshRequest& request = requests[0];
        ASSERT_EQ(request.vertex_flags.size(), 8u);
        std::vector<int> flagged;
        for (size_t v = 0; v < 8; ++v) {
            EXPECT_TRUE(request.vertex_flags[v] == qelt::kVertexFree || request.vertex_flags[v] == qelt::kVertexProtected);
            if (request.vertex_flags[v] == qelt::kVertexProtected)
                flagged.push_back(static_cast<int>(v));
        }
        EXPECT_EQ(flagged, c.protected_vertices);
    }
}

TEST(BuildRequests, LevelTrianglesGoBackToTheirParts) {
    qelt_mesh::MeshModel model = builder_model();
    std::vector<qelt_mesh::MeshRequest> requests;
    ASSERT_EQ(qelt_mesh::build_requests(model, qelt_mesh::RequestSettings(), requests), "");
    // One list for each part of the whole model, not just of this request, because parts are
    // addressed by their model number.
    qelt_mesh::PartIndices level(model.parts.size());
    // The middle triangle spans both parts and is left out.
    qelt_mesh::add_level_triangles(requests[0], {2, 1, 0, 0, 1, 3, 3, 5, 4}, level);
    // Request vertices 2, 1, 0 are part 0's own vertices 3, 1, 0, so the dropped vertex is counted
    // again. Request vertices 3, 5, 4 are part 1's 0, 2, 1.
    EXPECT_EQ(level[0], (std::vector<uint32_t>{3, 1, 0}));
    EXPECT_EQ(level[1], (std::vector<uint32_t>{0, 2, 1}));
    // Part 2 belongs to the second mesh, so the first request adds nothing to it.
    EXPECT_TRUE(level[2].empty());
}

TEST(SkinChannels, OneChannelPerJointWhileThereAreEnough) {
    qelt_mesh::SkinInfluences skin;
    // Two slots per vertex: vertex 0 has joints 7 and 3, vertex 1 has 5 and 7, vertex 2 has 3 and
    // 0.
    skin.slots = 2;
    // Totals: joint 3 1.15, joint 5 1, joint 7 0.75; joint 0 has no weight.
    skin.joints = {7, 3, 5, 7, 3, 0};
    skin.weights = {0.75f, 0.25f, 1.0f, 0.0f, 0.9f, 0.0f};
    size_t channels = 0;
    std::vector<float> values = qelt_mesh::skin_channels(skin, 8, channels);
    EXPECT_EQ(channels, 3u);
    // One row per vertex, with channels ordered by falling total: joint 3, then 5, then 7. Vertex
    // 0 therefore reads 0.25, 0, 0.75.
    EXPECT_EQ(values, (std::vector<float>{0.25f, 0.0f, 0.75f, 0.0f, 1.0f, 0.0f, 0.9f, 0.0f, 0.0f}));
}

TEST(SkinChannels, LightJointsShareChannelsPastTheLimit) {
    qelt_mesh::SkinInfluences skin;
    skin.slots = 1;
    // Joint 0 appears four times, 1 three times, 2 twice and 3 once, all at weight 0.5, so a
    // joint's rank equals its number. That is why joint % 2 gives the expected channel below.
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
    // Starts at a wrong value to show that the count is written even when the result is empty.
    size_t channels = 9;
    EXPECT_TRUE(qelt_mesh::skin_channels(skin, 8, channels).empty());
    EXPECT_EQ(channels, 0u);
}

TEST(RebaseRelative, NamesTheSameFileFromAnotherDirectory) {
    struct Case {
        const char *target, *from, *to, *expected;
    };
    // A relative target is read from the second column and rewritten for the third.
    // "../common/m.mtl" in /a/in is /a/common/m.mtl, and from /a/b/c that takes two steps up. An
    // absolute target stays as it is.
    const Case cases[] = {
        {"tex.png", "/a/in", "/a/in", "tex.png"},
        {"tex.png", "/a/in", "/a/out", "../in/tex.png"},
        {"maps/tex.png", "/a/in", "/a/in/lods", "../maps/tex.png"},
        {"../common/m.mtl", "/a/in", "/a/b/c", "../../common/m.mtl"},
        {"/abs/tex.png", "/a/in", "/a/out", "/abs/tex.png"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qelt_mesh::rebase_relative(c.target, c.from, c.to), c.expected) << c.target << " " << c.to;
}

TEST(Summary, AlignsNumbersRightAndWordsLeft) {
    std::vector<qelt_mesh::SummaryRow> rows(2);
    // A negative coverage, distance or time means not measured and prints as "-", while a zero
    // error is a real value and prints as 0.
    rows[0] = {"0", "source", 5010, 3172, 0.0, 0.0, 0.0, -1.0, -1.0, -1.0, "in/pirate.obj", ""};
    rows[1] = {"1", "0.5", 2504, 1783, 0.003065, 0.005838, 0.01, 0.3711, 2.47, 0.0213, "out/pirate_lod1.obj", ""};
    // Both notes are empty, so the table has no note column and the file column ends each line
    // without padding.
    EXPECT_EQ(qelt_mesh::format_summary(rows),
              "level  target  triangles  vertices     error  error (units)  simplifier error  coverage  distance   time  file\n"
              "    0  source       5010      3172         0              0                 0         -         -      -  in/pirate.obj\n"
              "    1  0.5          2504      1783  0.003065       0.005838              0.01    0.3711      2.47  0.02s  out/pirate_lod1.obj\n");
    // A note gets a column of its own, after the file.
    rows[1].note = "same as level 1";
    std::string table = qelt_mesh::format_summary(rows);
    // The longest file name has 19 characters and "file" has 4, so the heading is padded by 15
    // spaces, and 2 more separate the columns.
    EXPECT_EQ(table.substr(0, table.find('\n')),
              "level  target  triangles  vertices     error  error (units)  simplifier error  coverage  distance   time  file" +
                  std::string(17, ' ') + "note");
}

}  // namespace

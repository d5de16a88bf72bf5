// The report's C++ parts: how it escapes what it puts in the page, how it
// packs OBJ geometry, and write_report's faults (nothing left behind).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "report/obj_geometry.h"
#include "report/page_text.h"
#include "report/report.h"

namespace {

using qelt_report::ReportModel;

TEST(PageText, HtmlEscapesEveryMarkupCharacter) {
    // The ampersand must not be escaped after the others: "<" would first become "&lt;" and then
    // "&amp;lt;". Both kinds of quote are covered, so the text also fits inside an attribute.
    EXPECT_EQ(qelt_report::html_escaped("a<b>&\"c'd"), "a&lt;b&gt;&amp;&quot;c&#39;d");
}

// A packed vertex stands for one combination of position, texture and normal index, so corners are
// shared only when all three agree. Negative indices count back from the latest entry: with four
// positions, -4 is the first and -1 the last.
TEST(PackObj, SharesCornersSplitsPolygonsAndGroupsMaterials) {
    // A quad as a polygon, then a triangle by negative indices with a
    // different material, corners given as v, v/t, v//n and v/t/n.
    const std::string obj =
        "v 0 0 0 1 0 0\nv 1 0 0 0 1 0\nv 1 1 0 0 0 1\nv 0 1 0 1 1 1\n"
        "vt 0 0\nvt 1 0\nvt 1 1\nvn 0 0 1\n"
        "usemtl A\nf 1/1/1 2/2/1 3/3/1 4//1\n"
        "usemtl B\nf -4/-3/-1 -2/-1/-1 -1\n";
    qelt_report::PackedGeometry g;
    ASSERT_EQ(qelt_report::pack_obj(obj, g), "");
    // The quad becomes a fan around its first corner: 0 1 2 and 0 2 3. In the second face -4/-3/-1
    // resolves to 1/1/1 and -2/-1/-1 to 3/3/1, which are vertices 0 and 2 again; -1 alone has no
    // normal and becomes vertex 4.
    EXPECT_EQ(g.indices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3, 0, 2, 4}));
    ASSERT_EQ(g.vertex_count, 5u);  // 1/1/1 is shared; 4//1 and 4 differ in normal
    EXPECT_TRUE(g.has_uvs && g.has_normals && g.has_colors);
    EXPECT_EQ(g.positions, (std::vector<float>{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 1, 0}));
    // Vertices 3 and 4 name no texture coordinate and get 0 0, as vertex 4 gets a zero normal
    // below. The arrays thus stay parallel, with an entry for each vertex.
    EXPECT_EQ(g.uvs, (std::vector<float>{0, 0, 1, 0, 1, 1, 0, 0, 0, 0}));
    EXPECT_EQ(g.normals, (std::vector<float>{0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(g.colors, (std::vector<float>{1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1}));
    ASSERT_EQ(g.groups.size(), 2u);
    EXPECT_EQ(g.groups[0].material, "A");
    EXPECT_EQ(g.groups[0].count, 6u);
    EXPECT_EQ(g.groups[1].material, "B");
    // Start and count are in indices, not triangles: the quad fills 0 to 5, so B begins at 6.
    EXPECT_EQ(g.groups[1].start, 6u);
    EXPECT_EQ(g.groups[1].count, 3u);
    // Five vertices of 11 floats and nine indices, at four bytes each: 4 * (55 + 9) = 256 bytes.
    EXPECT_EQ(qelt_report::geometry_bytes(g).size(), 4 * (5 * (3 + 3 + 2 + 3) + 9));
}

TEST(PackObj, NamesTheLineOfAFault) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 4\n", "line 4 is not valid OBJ"},
        {"v 0 0 0\nv 1 0 0\nf 1 2\n", "line 3 is not valid OBJ"},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 0\n", "line 4 is not valid OBJ"},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1/2 2/2 3/2\n", "line 4 is not valid OBJ"},
        {"# ok\nv 0 0\n", "line 2 is not valid OBJ"},
        {"vn 0 0 x\n", "line 1 is not valid OBJ"},
    };
    for (const auto& c : cases) {
        qelt_report::PackedGeometry g;
        EXPECT_EQ(qelt_report::pack_obj(c.first, g), c.second) << c.first;
    }
}

// Gives each test a fresh directory for its inputs and the report, removed afterwards with all it
// holds.
class WriteReport : public ::testing::Test {
protected:
    void SetUp() override {
        // A local array, not a literal, because mkdtemp writes the chosen name over the X
        // characters.
        char pattern[] = "/tmp/qelt-report-unit-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

    std::string write(const std::string& name, const std::string& bytes) {
        // The temporary stream is destroyed at the end of this statement, so the bytes are flushed
        // and the file closed before the path is returned.
        std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
        return dir_ + "/" + name;
    }
    static ReportModel model(const std::string& label, const std::string& path) {
        // The numbers are the same for every model; the tests vary only the label and the path.
        return ReportModel{label, path, 1, 3, 0.0, 0.0};
    }
    bool exists(const std::string& name) const {
        struct stat info;
        return stat((dir_ + "/" + name).c_str(), &info) == 0;
    }
    size_t entries() const {
        // With -A, names that start with a dot are counted as well, so a hidden temporary file
        // would show up.
        std::string command = "ls -A '" + dir_ + "' | wc -l";
        FILE* p = popen(command.c_str(), "r");
        size_t count = 0;
        if (p) {
            if (std::fscanf(p, "%zu", &count) != 1)
                count = 0;
            pclose(p);
        }
        return count;
    }

    std::string dir_;
};

TEST_F(WriteReport, RefusesWhatItCannotShowAndLeavesNothing) {
    std::string obj = write("t.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    std::string stl = write("t.stl", "solid t\n");
    // Starts with the right magic but ends before the 12-byte GLB header is complete.
    std::string glb = write("t.glb", "glTF\x02\0\0\0");
    std::string gltf = write("t.gltf", "{\"asset\":");
    // The fourth corner names vertex 7 when there is only one.
    std::string broken = write("b.obj", "v 0 0 0\nf 1 1 1 7\n");
    // Where a good model comes before the bad one, the fault is met after the first has been
    // accepted, and still nothing may be written.
    const std::vector<std::pair<std::vector<ReportModel>, std::string>> cases = {
        {{}, "no models to show"},
        {{model("source", stl)}, stl + ": not a file type the report shows (.obj, .gltf or .glb)"},
        {{model("source", obj), model("level 1", dir_ + "/none.obj")},
         "cannot read " + dir_ + "/none.obj: No such file or directory"},
        {{model("source", dir_ + "/gone/t.obj")}, "cannot read " + dir_ + "/gone/t.obj: No such file or directory"},
        {{model("source", glb)}, glb + ": not a binary glTF file"},
        {{model("source", gltf)}, gltf + ": not a glTF file (its JSON is malformed)"},
        {{model("source", obj), model("level 1", broken)}, broken + ": line 2 is not valid OBJ"},
    };
    // Taken after the inputs are written, so any later difference comes from the report or the
    // sheet.
    size_t before = entries();
    for (const auto& c : cases) {
        EXPECT_EQ(qelt_report::write_report(c.first, dir_ + "/r.html"), c.second);
        EXPECT_EQ(qelt_report::write_sheet(c.first, dir_ + "/s.png"), c.second);
    }
    EXPECT_EQ(entries(), before);
}

TEST_F(WriteReport, Base64DataUrisBecomeFilesOfTheirOwn) {
    // A buffer as a base64 data URI, an image whose file is named like the
    // page's own names for such files, and a data URI that is not base64.
    std::string gltf = write("t.gltf", R"({"asset":{"version":"2.0"},
        "buffers":[{"byteLength":4,"uri":"data:application/octet-stream;base64,AAECAw=="},{"uri":"data:,text"}],
        "images":[{"uri":"qelt-data-0"},{"uri":"data:image/png;base64,not base64!"}]})");
    // Eleven bytes, the size expected for f0. The file takes the name qelt-data-0, so the decoded
    // buffer has to move on to qelt-data-1.
    write("qelt-data-0", "image bytes");
    ASSERT_EQ(qelt_report::write_report({model("source", gltf), model("level 1", gltf)}, dir_ + "/r.html"), "");
    std::ifstream in(dir_ + "/r.html", std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t begin = page.find("id=\"manifest\">"), end = page.find("</script>", begin);
    // Checked before substr, which throws when given npos as its start.
    ASSERT_NE(begin, std::string::npos);
    std::string manifest = page.substr(begin, end - begin);
    // The image file, the decoded buffer (4 bytes) under a name of its
    // own, the model; the level is the same file, read once.
    EXPECT_NE(manifest.find(R"("refs":{"qelt-data-0":"f0","qelt-data-1":"f1"})"), std::string::npos) << manifest;
    EXPECT_NE(manifest.find(R"("files":[{"id":"f0","size":11},{"id":"f1","size":4},{"id":"f2","size":)"),
              std::string::npos) << manifest;
    // A fourth file would mean that the level was stored again, or that one of the two URIs
    // without valid base64 had been turned into a file.
    EXPECT_EQ(manifest.find(R"({"id":"f3")"), std::string::npos) << manifest;
}

TEST_F(WriteReport, LabelsStayInsideTheManifest) {
    std::string obj = write("t.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    // Written raw, this would end the manifest's script element, start another and open an HTML
    // comment.
    std::string label = "</script><script>alert(1)</script><!--";
    ASSERT_EQ(qelt_report::write_report({model(label, obj), model(label, obj)}, dir_ + "/r.html"), "");
    std::ifstream in(dir_ + "/r.html", std::ios::binary);
    std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The manifest, one shared file, the viewer: three scripts, each closed.
    auto count = [&](const std::string& needle) {
        size_t n = 0;
        for (size_t at = page.find(needle); at != std::string::npos; at = page.find(needle, at + 1))
            ++n;
        return n;
    };
    // Each raw label would add one opening tag and two closing ones, so two labels would give 5
    // and 7 instead of 3 and 3.
    EXPECT_EQ(count("<script"), 3u);
    EXPECT_EQ(count("</script>"), 3u);
    EXPECT_EQ(count("<!--"), 0u);
    // These characters need no escaping, so finding them twice shows that the labels were kept,
    // not dropped.
    EXPECT_EQ(count("alert(1)"), 2u);  // the label, twice, as escaped JSON
    EXPECT_NE(page.find("Content-Security-Policy"), std::string::npos);
}

}  // namespace

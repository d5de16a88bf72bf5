// The files a level brings beside it are read like the input's own
// references (one policy: the input's folder, links followed, regular
// files only, never blocking), a reference that is not copied leaves no
// name behind that could find something else, and names from files reach
// the terminal and the JSON summary only as text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "mesh_fixtures.h"
#include "mesh_test_files.h"

namespace {

using qelt_mesh_test::TempDir;
using qelt_mesh_test::read_file_bytes;
using qelt_mesh_test::run_lod_mesh;
using qelt_mesh_test::write_file;

// The quad with a material library.
std::string quad_with_library(const std::string& library) {
    return "mtllib " + library + "\nusemtl Skin\n" + qelt_mesh_test::quad_obj();
}

bool valid_utf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
        if (length == 0 || i + length > text.size())
            return false;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2)
                return false;
        i += length;
    }
    return true;
}

bool has_control_bytes(const std::string& text) {
    for (unsigned char c : text)
        if ((c < 0x20 && c != '\n') || c == 0x7f)
            return true;
    return false;
}

TEST(Copies, TexturesAreReadThroughTheInputsPolicy) {
    TempDir dir;
    for (const char* name : {"in", "secret", "out"})
        mkdir(dir.file(name).c_str(), 0755);
    write_file(dir.file("secret/token.png"), "TOKEN");
    write_file(dir.file("in/skin.png"), "PNG");
    symlink(dir.file("secret/token.png").c_str(), dir.file("in/link.png").c_str());
    mkfifo(dir.file("in/fifo.png").c_str(), 0644);
    mkdir(dir.file("in/folder.png").c_str(), 0755);
    write_file(dir.file("in/skin.mtl"),
               "newmtl Skin\nmap_Kd -s 1 1 1 skin.png\nmap_Ks ../secret/token.png\nmap_Ke link.png\n"
               "map_d fifo.png\nbump folder.png\nnorm " + dir.file("secret/token.png") + "\n");
    write_file(dir.file("in/a.obj"), quad_with_library("skin.mtl"));

    qelt_test::ProcessOptions options;
    options.timeout_ms = 60000;  // a FIFO opened for reading would block for good
    qelt_test::ProcessResult run =
        run_lod_mesh({"--lods", "0.5", "-o", dir.file("out"), dir.file("in/a.obj")}, options);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("note: texture ../secret/token.png not copied: not inside the input's folder"),
              std::string::npos) << run.out;
    EXPECT_NE(run.out.find("note: texture link.png not copied: not inside the input's folder"), std::string::npos);
    EXPECT_NE(run.out.find("note: texture fifo.png not copied: not a regular file"), std::string::npos);
    EXPECT_NE(run.out.find("note: texture folder.png not copied: not a regular file"), std::string::npos);
    EXPECT_EQ(read_file_bytes(dir.file("out/skin.png")), "PNG");
    // The copied library names only what was copied; the rest stays as
    // comments, so no name in it can find another file beside the level.
    EXPECT_EQ(qelt_mesh_test::list_dir(dir.file("out")),
              (std::vector<std::string>{"a_lod1.obj", "skin.mtl", "skin.png"}));
    std::string library = read_file_bytes(dir.file("out/skin.mtl"));
    EXPECT_NE(library.find("\nmap_Kd -s 1 1 1 skin.png\n"), std::string::npos) << library;
    for (const std::string& line : qelt_mesh_test::lines_of(library)) {
        if (line.find("token") != std::string::npos || line.find("link") != std::string::npos ||
            line.find("fifo") != std::string::npos || line.find("folder") != std::string::npos) {
            EXPECT_EQ(line.compare(0, 16, "# not copied (no"), 0) << line;
        }
    }
}

TEST(Copies, APlantedLinkAtACopysNameIsReplacedNotRead) {
    TempDir dir;
    mkdir(dir.file("in").c_str(), 0755);
    mkdir(dir.file("out").c_str(), 0755);
    write_file(dir.file("in/skin.png"), "PNG");
    write_file(dir.file("in/skin.mtl"), "newmtl Skin\nmap_Kd skin.png\n");
    write_file(dir.file("in/a.obj"), quad_with_library("skin.mtl"));
    symlink("/dev/zero", dir.file("out/skin.png").c_str());

    qelt_test::ProcessOptions options;
    options.timeout_ms = 60000;
    qelt_test::ProcessResult run = run_lod_mesh({"-o", dir.file("out"), dir.file("in/a.obj")}, options);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "qelt-lod-mesh: " + dir.file("out/skin.png") + " exists (give --force to replace it)\n");
    run = run_lod_mesh({"--force", "-o", dir.file("out"), dir.file("in/a.obj")}, options);
    ASSERT_EQ(run.status, 0) << run.err;
    struct stat info;
    ASSERT_EQ(lstat(dir.file("out/skin.png").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(read_file_bytes(dir.file("out/skin.png")), "PNG");
}

// Material libraries and textures named as Windows tools write them are
// found, copied and named as any other.
TEST(Copies, WindowsSeparatorsInMaterialNamesResolve) {
    TempDir dir;
    for (const char* name : {"in", "in/sub", "in/tex"})
        mkdir(dir.file(name).c_str(), 0755);
    write_file(dir.file("in/tex/skin.png"), "PNG");
    write_file(dir.file("in/sub/skin.mtl"), "newmtl Skin\nmap_Kd ..\\tex\\skin.png\n");
    write_file(dir.file("in/a.obj"), quad_with_library(".\\sub\\skin.mtl"));
    qelt_test::ProcessResult run = run_lod_mesh({"--lods", "0.5", "-o", dir.file("out"), dir.file("in/a.obj")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find("note:"), std::string::npos) << run.out;
    EXPECT_EQ(read_file_bytes(dir.file("out/skin.png")), "PNG");
    EXPECT_EQ(read_file_bytes(dir.file("out/skin.mtl")), "newmtl Skin\nmap_Kd skin.png\n");
    EXPECT_NE(read_file_bytes(dir.file("out/a_lod1.obj")).find("\nmtllib skin.mtl\n"), std::string::npos);
}

// An image whose name holds a ':' after a percent escape is a file name,
// copied like any other, and named so that it reads back as the same file.
TEST(Copies, AnImageNameThatLooksLikeASchemeIsCopied) {
    TempDir dir;
    mkdir(dir.file("in").c_str(), 0755);
    write_file(dir.file("in/my file:1.png"), "PNG");
    write_file(dir.file("in/a.gltf"),
               qelt_mesh_test::gltf_bytes(qelt_mesh_test::skinned_strip(4, 4, "my%20file:1.png"), false));
    qelt_test::ProcessResult run =
        run_lod_mesh({"--separate", "--lods", "0.5", "-o", dir.file("out"), dir.file("in/a.gltf")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find("note:"), std::string::npos) << run.out;
    EXPECT_EQ(read_file_bytes(dir.file("out/my file:1.png")), "PNG");
    tinygltf::Model level;
    ASSERT_TRUE(qelt_mesh_test::load_gltf(dir.file("out/a_lod1.gltf"), level));
    ASSERT_EQ(level.images.size(), 1u);
    EXPECT_EQ(level.images[0].uri, "my%20file%3A1.png");
}

TEST(ShownNames, ReachTheTerminalAndJsonAsText) {
    TempDir dir;
    // ESC with an OSC title sequence, a carriage return, and a byte that is
    // not UTF-8.
    std::string name = "a\x1b]0;owned\x07" "b\rc\xff";
    write_file(dir.file(name + ".obj"), qelt_mesh_test::quad_obj());
    qelt_test::ProcessResult run = run_lod_mesh({"--lods", "0.5", "-o", dir.file("out"), dir.file(name + ".obj")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(has_control_bytes(run.out)) << run.out;
    EXPECT_NE(run.out.find("a\\x1b]0;owned\\x07b\\x0dc\\xff.obj"), std::string::npos) << run.out;

    run = run_lod_mesh({"--json", "--force", "--lods", "0.5", "-o", dir.file("out"), dir.file(name + ".obj")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(valid_utf8(run.out));
    EXPECT_FALSE(has_control_bytes(run.out));
    EXPECT_NE(run.out.find("a\\u001b]0;owned\\u0007b\\u000dc\\ufffd.obj"), std::string::npos) << run.out;

    // A message naming it.
    run = run_lod_mesh({dir.file(name + ".stl")});
    EXPECT_EQ(run.status, 2);
    EXPECT_FALSE(has_control_bytes(run.err)) << run.err;
    EXPECT_NE(run.err.find("a\\x1b]0;owned\\x07b\\x0dc\\xff.stl"), std::string::npos) << run.err;
}

}  // namespace

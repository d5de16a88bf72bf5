// Inputs made to cost: image files past their caps, and many images naming
// one large file. Each runs the real binary under CPU and memory limits. Large image files are sparse, so
// they cost no disk.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>

#include <sys/stat.h>
#include <unistd.h>

#include "mesh_test_files.h"

namespace {

using qelt_mesh_test::TempDir;
using qelt_mesh_test::read_file_bytes;
using qelt_mesh_test::write_file;

constexpr size_t kMiB = size_t(1) << 20;
constexpr size_t kImageCap = 256 * kMiB;  // kDefaultMaxImageBytes

// An image file of size bytes: a PNG signature, then a hole.
void write_sparse_png(const std::string& path, size_t size) {
    write_file(path, std::string("\x89PNG\r\n\x1a\n", 8));
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(size)), 0) << path;
}

// A triangle (positions (0,0,0), (1,0,0), (0,1,0)) whose material draws a
// texture per image uri; its buffer is embedded (.gltf) or the BIN chunk
// (.glb).
std::string triangle_json(const std::vector<std::string>& image_uris, bool binary) {
    std::string images, textures;
    for (size_t i = 0; i < image_uris.size(); ++i) {
        images += std::string(i ? "," : "") + R"({"uri":")" + image_uris[i] + R"("})";
        textures += std::string(i ? "," : "") + R"({"source":)" + std::to_string(i) + "}";
    }
    std::string buffer = binary ? R"({"byteLength":36})"
                                : R"({"byteLength":36,"uri":"data:application/octet-stream;base64,)"
                                  R"(AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAA"})";
    return R"({"asset":{"version":"2.0"},"buffers":[)" + buffer +
           R"(],"bufferViews":[{"buffer":0,"byteLength":36}],)"
           R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3",)"
           R"("min":[0,0,0],"max":[1,1,0]}],)"
           R"("meshes":[{"name":"M","primitives":[{"attributes":{"POSITION":0},"material":0}]}],)"
           R"("materials":[{"pbrMetallicRoughness":{"baseColorTexture":{"index":0}}}],)"
           R"("nodes":[{"mesh":0}],"scenes":[{"nodes":[0]}],"scene":0,"images":[)" +
           images + R"(],"textures":[)" + textures + "]}";
}

std::string u32(size_t value) {
    std::string bytes(4, '\0');
    for (size_t i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

std::string triangle_glb(const std::vector<std::string>& image_uris) {
    std::string json = triangle_json(image_uris, true);
    json.append((4 - json.size() % 4) % 4, ' ');
    std::string bin("\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x80\x3f\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x80\x3f\0\0\0\0", 36);
    return "glTF" + u32(2) + u32(12 + 8 + json.size() + 8 + bin.size()) + u32(json.size()) + "JSON" + json +
           u32(bin.size()) + std::string("BIN\0", 4) + bin;
}

// A triangle whose material library has a material per texture name.
void write_textured_obj(const TempDir& dir, const std::vector<std::string>& textures) {
    std::string library;
    for (size_t i = 0; i < textures.size(); ++i)
        library += "newmtl m" + std::to_string(i) + "\nmap_Kd " + textures[i] + "\n";
    write_file(dir.file("in.mtl"), library);
    write_file(dir.file("in.obj"), "mtllib in.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl m0\nf 1 2 3\n");
}

// Runs qelt-lod-mesh under a CPU limit and, outside the sanitizers (whose
// runtime reserves more), a data limit.
qelt_test::ProcessResult run_limited(const std::vector<std::string>& args, unsigned cpu_seconds) {
    std::string limits = "ulimit -t " + std::to_string(cpu_seconds) + "; ";
#ifndef QELT_SANITIZE
    limits += "ulimit -d 2000000; ";  // KiB
#endif
    qelt_test::ProcessOptions options;
    options.args = {"-c", limits + "exec \"$@\"", "sh", qelt_mesh_test::lod_mesh_path()};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.timeout_ms = 300000;
    return qelt_test::run_process("/bin/sh", nullptr, 0, options);
}

// Each image file is held to 256 MiB, checked by its size before it is
// read, and the distinct files an input names to 1 GiB together, counted
// once however many images name one: the refusal names the image as the
// file wrote it, escaped, and nothing is written.
TEST(HostileSizes, ImageFilesPastTheirCapsAreRefusedUnread) {
    struct Case {
        const char* name;
        const char* input;  // under the scratch folder
        std::function<void(const TempDir&)> make;
        std::string message;  // after "qelt-lod-mesh: INPUT: "
    };
    const Case cases[] = {
        {"glTF image past its cap", "in.gltf",
         [](const TempDir& dir) {
             write_sparse_png(dir.file("big\a.png"), kImageCap + 1);
             write_file(dir.file("in.gltf"), triangle_json({"big\\u0007.png"}, false));
         },
         "image 'big\\x07.png': too large"},
        {"glTF images past the total, one named twice", "in.glb",
         [](const TempDir& dir) {
             for (const char* name : {"i1.png", "i2.png", "i3.png", "i4.png", "i5.png"})
                 write_sparse_png(dir.file(name), kImageCap);
             write_file(dir.file("in.glb"),
                        triangle_glb({"i1.png", "i2.png", "./i1.png", "i3.png", "i4.png", "i5.png"}));
         },
         "image 'i5.png': too much image data in total"},
        {"OBJ texture past its cap", "in.obj",
         [](const TempDir& dir) {
             write_sparse_png(dir.file("huge.png"), kImageCap + 1);
             write_textured_obj(dir, {"huge.png"});
         },
         "texture 'huge.png': too large"},
        {"OBJ textures past the total", "in.obj",
         [](const TempDir& dir) {
             mkdir(dir.file("maps").c_str(), 0755);
             for (const char* name : {"maps/t1.png", "maps/t2.png", "maps/t3.png", "maps/t4.png", "maps/t5.png"})
                 write_sparse_png(dir.file(name), kImageCap);
             write_textured_obj(dir, {"maps/t1.png", "maps/t2.png", "maps\\t2.png", "maps/t3.png", "maps/t4.png",
                                      "maps/t5.png"});
         },
         "texture 'maps/t5.png': too much image data in total"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        c.make(dir);
        std::string input = dir.file(c.input);
        qelt_test::ProcessResult result = run_limited({"--lods", "0.5", "-o", dir.file("out"), input}, 20);
        EXPECT_EQ(result.status, 2) << c.name;
        EXPECT_EQ(result.err, "qelt-lod-mesh: " + input + ": " + c.message + "\n") << c.name;
        EXPECT_EQ(result.out, "") << c.name;
        EXPECT_EQ(qelt_mesh_test::list_dir(dir.file("out")), std::vector<std::string>()) << c.name;
    }
}

// Eight images naming one file of 160 MiB, under four spellings, are one
// file: read once, held once in a .glb level (all eight share its buffer
// view), copied once beside .gltf levels.
TEST(HostileSizes, OneFileNamedByManyImagesIsReadOnce) {
    TempDir dir;
    mkdir(dir.file("sub").c_str(), 0755);
    const size_t size = 160 * kMiB;
    write_sparse_png(dir.file("skin.png"), size);
    std::vector<std::string> uris;
    for (const char* uri : {"skin.png", "./skin.png", "%73kin.png", "sub/../skin.png"})
        uris.insert(uris.end(), 2, uri);
    write_file(dir.file("in.glb"), triangle_glb(uris));
    write_file(dir.file("in.gltf"), triangle_json(uris, false));

    qelt_test::ProcessResult result =
        run_limited({"--lods", "0.5", "-o", dir.file("glb"), dir.file("in.glb")}, 60);
    ASSERT_EQ(result.status, 0) << result.err;
    std::string level = read_file_bytes(dir.file("glb/in_lods.glb"));
    EXPECT_GT(level.size(), size);
    EXPECT_LT(level.size(), size + kMiB);
    std::string json = level.substr(20, level.find("BIN\0", 20) - 20);
    EXPECT_EQ(json.find("\"uri\""), std::string::npos);

    result = run_limited({"--separate", "--lods", "0.5", "-o", dir.file("gltf"), dir.file("in.gltf")}, 60);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(qelt_mesh_test::list_dir(dir.file("gltf")), (std::vector<std::string>{"in_lod1.gltf", "skin.png"}));
}

}  // namespace

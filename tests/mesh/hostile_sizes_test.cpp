// Inputs made to cost: image files past their caps, many images naming one
// large file, and a face of hundreds of thousands of corners. Each runs the
// real binary under CPU and memory limits. Large image files are sparse, so
// they cost no disk.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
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

// The corners of every triangle of an OBJ level, x and y of each.
std::vector<std::vector<std::pair<double, double>>> obj_triangles(const std::string& text,
                                                                 std::map<int, size_t>& uses) {
    std::vector<std::pair<double, double>> positions;
    std::vector<std::vector<std::pair<double, double>>> triangles;
    for (const std::string& line : qelt_mesh_test::lines_of(text)) {
        double x = 0, y = 0, z = 0;
        int a = 0, b = 0, c = 0;
        if (std::sscanf(line.c_str(), "v %lf %lf %lf", &x, &y, &z) == 3) {
            positions.emplace_back(x, y);
        } else if (std::sscanf(line.c_str(), "f %d %d %d", &a, &b, &c) == 3) {
            triangles.push_back(
                {positions.at(size_t(a - 1)), positions.at(size_t(b - 1)), positions.at(size_t(c - 1))});
            for (int v : {a, b, c})
                ++uses[v];
        }
    }
    return triangles;
}

// One convex face of 200,000 corners (a regular polygon, a single "f"
// line) becomes triangles that cover it once, facing as it does, without
// one corner shared by all of them: a fan's hub and its triangles reaching
// across the face made the simplifier and the level's deviation measure
// quadratic in the corners. The run, simplifying to half, stays within the
// CPU limit (a fan of 80,000 corners took 9 s).
TEST(HostileSizes, HugeFaceBecomesTrianglesThatShareNoHub) {
    TempDir dir;
    const int corners = 200000;
    std::string text;
    text.reserve(size_t(corners) * 40);
    char line[64];
    for (int i = 0; i < corners; ++i) {
        double angle = 2 * M_PI * i / corners;
        std::snprintf(line, sizeof(line), "v %.9f %.9f 0\n", std::cos(angle), std::sin(angle));
        text += line;
    }
    text += "f";
    for (int i = 1; i <= corners; ++i)
        text += " " + std::to_string(i);
    text += "\n";
    write_file(dir.file("in.obj"), text);

    qelt_test::ProcessResult result =
        run_limited({"--lods", "1,0.5", "-o", dir.file("out"), dir.file("in.obj")}, 60);
    ASSERT_EQ(result.status, 0) << result.err;
    std::map<int, size_t> uses;
    auto triangles = obj_triangles(read_file_bytes(dir.file("out/in_lod1.obj")), uses);
    ASSERT_EQ(triangles.size(), size_t(corners - 2));
    double area = 0;
    for (const auto& t : triangles) {
        double doubled = (t[1].first - t[0].first) * (t[2].second - t[0].second) -
                         (t[2].first - t[0].first) * (t[1].second - t[0].second);
        // The level's positions are floats: the smallest triangles, three
        // neighbouring corners, are flat within their precision.
        EXPECT_GT(doubled, -1e-9) << "a triangle faces away";
        area += doubled / 2;
    }
    double polygon = corners / 2.0 * std::sin(2 * M_PI / corners);
    EXPECT_NEAR(area, polygon, 1e-6 * polygon);
    size_t most = 0;
    for (const auto& use : uses)
        most = std::max(most, use.second);
    EXPECT_LE(most, size_t(2 * 18 + 2)) << "triangles at one corner; log2 of the corners is under 18";
}

}  // namespace

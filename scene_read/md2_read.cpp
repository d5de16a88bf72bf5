// MD2 ("IDP2", version 8): skins, texture coordinates in pixels, triangles
// naming a vertex and a texture coordinate each, and frames of packed
// vertices (a byte per axis, scaled and offset per frame). Each frame
// becomes a morph target; frames are grouped into animations by their
// names. The OpenGL commands at the end are not read: the triangles say the
// same, and a file may end without them.
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "files/paths.h"
#include "scene_read/md_bytes.h"
#include "scene_read/md_frames.h"
#include "scene_read/md_material.h"
#include "scene_read/read_scene.h"

namespace qelt_scene {

namespace {

constexpr size_t kHeaderBytes = 68;
constexpr int64_t kSkinBytes = 64;
constexpr int64_t kTexcoordBytes = 4;
constexpr int64_t kTriangleBytes = 12;
constexpr int64_t kFrameHeaderBytes = 40;
constexpr int64_t kFrameNameBytes = 16;

struct Md2Header {
    int32_t skin_width, skin_height, frame_bytes;
    int32_t skins, vertices, texcoords, triangles, commands, frames;
    int32_t skins_at, texcoords_at, triangles_at, frames_at;
};

// The mesh's vertices: each distinct pair of frame vertex and texture
// coordinate that the triangles name.
struct Corner {
    uint32_t vertex;
    uint32_t texcoord;
};

std::string check_header(const unsigned char* data, size_t size, Md2Header& header) {
    if (size < kHeaderBytes || std::memcmp(data, "IDP2", 4) != 0)
        return "it is not an MD2 file (it does not start with IDP2)";
    int32_t version = md_i32(data + 4);
    if (version != 8)
        return "its version is " + std::to_string(version) + ", not 8";
    int32_t* fields[] = {&header.skin_width, &header.skin_height, &header.frame_bytes, &header.skins,
                         &header.vertices,   &header.texcoords,   &header.triangles,   &header.commands,
                         &header.frames,     &header.skins_at,    &header.texcoords_at, &header.triangles_at,
                         &header.frames_at};
    for (size_t i = 0; i < sizeof(fields) / sizeof(fields[0]); ++i)
        *fields[i] = md_i32(data + 8 + 4 * i);
    if (header.frames < 1)
        return "it has no frames";
    if (static_cast<size_t>(header.frames) > kMaxMdFrames)
        return "its " + std::to_string(header.frames) + " frames are more than the " +
               std::to_string(kMaxMdFrames) + " it may have";
    if (header.vertices < 1)
        return "it has no vertices";
    if (header.triangles < 1)
        return "it has no triangles";
    if (!md_block_fits(size, header.skins_at, header.skins, kSkinBytes))
        return "its skins run past its end";
    if (!md_block_fits(size, header.texcoords_at, header.texcoords, kTexcoordBytes))
        return "its texture coordinates run past its end";
    if (!md_block_fits(size, header.triangles_at, header.triangles, kTriangleBytes))
        return "its triangles run past its end";
    if (static_cast<int64_t>(header.frame_bytes) < kFrameHeaderBytes + 4 * int64_t(header.vertices))
        return "its frames of " + std::to_string(header.frame_bytes) + " bytes cannot hold its " +
               std::to_string(header.vertices) + " vertices";
    if (!md_block_fits(size, header.frames_at, header.frames, header.frame_bytes))
        return "its frames run past its end";
    if (header.texcoords > 0 && (header.skin_width <= 0 || header.skin_height <= 0))
        return "its skin size " + std::to_string(header.skin_width) + " by " + std::to_string(header.skin_height) +
               " is not positive";
    return "";
}

// The triangles as indices into corners, each distinct corner once. The
// corners stop at what the frames may animate, before the table of them
// grows past it.
std::string read_triangles(const unsigned char* data, const Md2Header& header, std::vector<Corner>& corners,
                           std::vector<uint32_t>& indices) {
    size_t frames = static_cast<size_t>(header.frames);
    size_t most = kMaxMdVertexFrames / frames;
    std::unordered_map<uint64_t, uint32_t> seen;
    bool textured = header.texcoords > 0;
    indices.reserve(static_cast<size_t>(header.triangles) * 3);
    for (int32_t t = 0; t < header.triangles; ++t) {
        const unsigned char* record = data + header.triangles_at + t * kTriangleBytes;
        // Quake draws the triangles whose corners turn clockwise as seen from
        // the front; glTF's front turns counterclockwise.
        static const int kOrder[3] = {0, 2, 1};
        for (int k : kOrder) {
            uint32_t vertex = md_u16(record + 2 * k);
            uint32_t texcoord = textured ? md_u16(record + 6 + 2 * k) : 0;
            if (vertex >= static_cast<uint32_t>(header.vertices))
                return "its triangle " + std::to_string(t) + " names a vertex past its " +
                       std::to_string(header.vertices) + " vertices";
            if (textured && texcoord >= static_cast<uint32_t>(header.texcoords))
                return "its triangle " + std::to_string(t) + " names a texture coordinate past its " +
                       std::to_string(header.texcoords);
            uint64_t key = uint64_t(vertex) << 32 | texcoord;
            auto found = seen.emplace(key, static_cast<uint32_t>(corners.size()));
            if (found.second) {
                corners.push_back({vertex, texcoord});
                if (corners.size() > most)
                    return "its " + std::to_string(frames) + " frames of " + std::to_string(corners.size()) +
                           " vertices are more than the " + std::to_string(kMaxMdVertexFrames) +
                           " vertex frames it may hold";
            }
            indices.push_back(found.first->second);
        }
    }
    return "";
}

// A frame's vertices in glTF's axes, and their normals worked out from
// the faces around each (the file's normal indices point into a table of
// the games, which is not needed for that).
std::string read_frame(const unsigned char* data, const Md2Header& header, int32_t frame,
                       const std::vector<Corner>& corners, const std::vector<uint32_t>& indices,
                       std::vector<float>& positions, std::vector<float>& normals, std::string& name) {
    const unsigned char* record = data + header.frames_at + int64_t(frame) * header.frame_bytes;
    float scale[3], offset[3];
    for (int i = 0; i < 3; ++i) {
        scale[i] = md_f32(record + 4 * i);
        offset[i] = md_f32(record + 12 + 4 * i);
        double largest = std::fabs(double(scale[i])) * 255 + std::fabs(double(offset[i]));
        if (!std::isfinite(largest) || largest > std::numeric_limits<float>::max())
            return "its frame " + std::to_string(frame) + " has a scale or offset that is not a finite number";
    }
    name = md_name(record + 24, kFrameNameBytes);
    const unsigned char* packed = record + kFrameHeaderBytes;
    std::vector<float> frame_points(static_cast<size_t>(header.vertices) * 3);
    for (int32_t v = 0; v < header.vertices; ++v) {
        float quake[3];
        for (int i = 0; i < 3; ++i)
            quake[i] = packed[4 * v + i] * scale[i] + offset[i];
        md_point(quake, &frame_points[3 * size_t(v)]);
    }
    // Normals by the frame's vertex, so that a seam in the texture shows no
    // crease.
    // Summed in double: a frame's scale may reach float's range, and its
    // cross products past it.
    std::vector<double> frame_normals(frame_points.size(), 0.0);
    for (size_t t = 0; t + 2 < indices.size(); t += 3) {
        const float* p[3];
        uint32_t v[3];
        for (int k = 0; k < 3; ++k) {
            v[k] = corners[indices[t + k]].vertex;
            p[k] = &frame_points[3 * size_t(v[k])];
        }
        double a[3], b[3];
        for (int i = 0; i < 3; ++i) {
            a[i] = double(p[1][i]) - p[0][i];
            b[i] = double(p[2][i]) - p[0][i];
        }
        double n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 3; ++i)
                frame_normals[3 * size_t(v[k]) + i] += n[i];
    }
    positions.resize(corners.size() * 3);
    normals.resize(corners.size() * 3);
    for (size_t c = 0; c < corners.size(); ++c) {
        const float* point = &frame_points[3 * size_t(corners[c].vertex)];
        const double* sum = &frame_normals[3 * size_t(corners[c].vertex)];
        double length = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
        bool usable = length > 0 && std::isfinite(length);
        for (int i = 0; i < 3; ++i) {
            positions[3 * c + i] = point[i];
            normals[3 * c + i] = usable ? static_cast<float>(sum[i] / length) : (i == 1 ? 1.0f : 0.0f);
        }
    }
    return "";
}

// The first skin the file names; a file that names none takes an image
// named as the model ("hero.md2" and "hero.pcx").
void add_material(const unsigned char* data, const Md2Header& header, const std::string& path,
                  qelt_mesh::FileReads& reads, SceneModel& scene, SceneMesh& mesh) {
    std::string skin;
    for (int32_t s = 0; s < header.skins && skin.empty(); ++s)
        skin = md_name(data + header.skins_at + s * kSkinBytes, kSkinBytes);
    if (header.skins > 1)
        scene.notes.push_back("it has " + std::to_string(header.skins) + " skins: the first is used");
    if (!skin.empty()) {
        mesh.material = md_material(scene, reads, skin);
        return;
    }
    std::string stem, extension;
    qelt_mesh::split_extension(qelt_mesh::file_name_of(path), stem, extension);
    std::string texture = md_texture(reads, stem);
    if (texture.empty()) {
        scene.notes.push_back("it names no skin");
        return;
    }
    SceneMaterial material;
    material.name = stem;
    material.base_color_texture = texture;
    scene.materials.push_back(std::move(material));
    mesh.material = static_cast<int>(scene.materials.size() - 1);
}

}  // namespace

std::string read_md2(const std::string& path, qelt_mesh::FileReads& reads, SceneModel& scene) {
    std::string file;
    std::string fault = qelt_mesh::read_input(path, qelt_mesh::kDefaultMaxInputBytes, file);
    if (!fault.empty())
        return fault;
    const unsigned char* data = reinterpret_cast<const unsigned char*>(file.data());
    Md2Header header;
    fault = check_header(data, file.size(), header);
    if (!fault.empty())
        return fault;

    std::vector<Corner> corners;
    SceneMesh mesh;
    fault = read_triangles(data, header, corners, mesh.indices);
    if (!fault.empty())
        return fault;
    size_t frames = static_cast<size_t>(header.frames);

    std::string stem, extension;
    qelt_mesh::split_extension(qelt_mesh::file_name_of(path), stem, extension);
    mesh.name = stem;
    if (header.texcoords > 0) {
        std::vector<float> texcoords(corners.size() * 2);
        for (size_t c = 0; c < corners.size(); ++c) {
            const unsigned char* st = data + header.texcoords_at + int64_t(corners[c].texcoord) * kTexcoordBytes;
            // In pixels from the skin's top left, as glTF counts.
            texcoords[2 * c] = float(md_i16(st)) / float(header.skin_width);
            texcoords[2 * c + 1] = float(md_i16(st + 2)) / float(header.skin_height);
        }
        mesh.texcoords.push_back(std::move(texcoords));
    }
    std::vector<std::string> frame_names(frames);
    std::vector<float> positions, normals;
    mesh.morphs.reserve(frames - 1);
    for (size_t f = 0; f < frames; ++f) {
        fault = read_frame(data, header, static_cast<int32_t>(f), corners, mesh.indices, positions, normals,
                           frame_names[f]);
        if (!fault.empty())
            return fault;
        md_add_frame(mesh, f, frame_names[f], positions, normals);
    }
    add_material(data, header, path, reads, scene, mesh);

    SceneNode node;
    node.name = stem;
    node.meshes.push_back(static_cast<int>(scene.meshes.size()));
    int node_index = static_cast<int>(scene.nodes.size());
    scene.nodes.push_back(node);
    scene.meshes.push_back(std::move(mesh));
    if (frames > 1)
        for (const MdFrameGroup& group : md_group_frames(frame_names)) {
            std::vector<size_t> shown(group.count);
            for (size_t k = 0; k < group.count; ++k)
                shown[k] = group.first + k;
            SceneAnimation animation;
            animation.name = group.name;
            animation.channels.push_back(md_weights_channel(node_index, shown, kMdDefaultFps, frames));
            scene.animations.push_back(std::move(animation));
        }
    return "";
}

}  // namespace qelt_scene

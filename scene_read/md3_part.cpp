/*
 * Decodes the bytes of one MD3 file into a part: tags with a translation and rotation for each
 * frame, and surfaces as meshes whose frames are handed on one by one as morphs. The header's
 * counts are checked first, then the tags are read, then the surfaces, which form a chain through
 * their lengths. Blocks are checked against the room they have before they are read. A fault comes
 * back as text and ends the reading, and the part may then be partly filled.
 */
#include "scene_read/md3_part.h"

#include <cmath>
#include <cstring>

#include "formats/display_text.h"
#include "scene_read/md_bytes.h"
#include "scene_read/md_frames.h"

namespace qelt_scene {

namespace {

constexpr size_t kHeaderBytes = 108;
constexpr int64_t kNameBytes = 64;
// A name of 64 bytes and twelve floats: 3 of translation, then 9 of rotation.
constexpr int64_t kTagBytes = 112;
constexpr int64_t kSurfaceHeaderBytes = 108;
constexpr int64_t kShaderBytes = 68;
constexpr int64_t kTriangleBytes = 12;
constexpr int64_t kTexcoordBytes = 8;
// Three 16-bit coordinates and a 16-bit packed normal.
constexpr int64_t kVertexBytes = 8;
// Vertex coordinates are stored in 64ths of a unit.
constexpr float kXyzScale = 1.0f / 64.0f;
constexpr float kTwoPi = 6.28318530717958647692f;

bool finite_all(const float* values, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (!std::isfinite(values[i]))
            return false;
    return true;
}

// Expects frames to be at least 1 and within its limit, as read_md3_part has checked. The count is
// limited before it is multiplied by frames, which keeps the product small and bounds the arrays
// sized from it.
std::string read_tags(const unsigned char* data, size_t size, int64_t frames, int64_t count, int64_t at,
                      Md3Part& part) {
    if (count < 0)
        return "its tag count is negative";
    if (size_t(count) > kMaxMd3Tags)
        return "its " + std::to_string(count) + " tags are more than the " + std::to_string(kMaxMd3Tags) +
               " it may have";
    if (!md_block_fits(size, at, frames * count, kTagBytes))
        return "its tags run past its end";
    part.tags.resize(static_cast<size_t>(count));
    for (int64_t t = 0; t < count; ++t) {
        Md3Tag& tag = part.tags[size_t(t)];
        // The name comes from the tag's record in frame 0; the names repeated in later frames are
        // not compared.
        tag.name = md_name(data + at + t * kTagBytes, kNameBytes);
        tag.translations.resize(size_t(frames) * 3);
        tag.rotations.resize(size_t(frames) * 4);
        // With 3 tags, tag 1 of frame 2 is record 2 * 3 + 1 = 7, which starts 784 bytes after the
        // first.
        for (int64_t f = 0; f < frames; ++f) {
            // Frame by frame, each frame holding every tag.
            const unsigned char* record = data + at + (f * count + t) * kTagBytes;
            float values[12];
            for (int i = 0; i < 12; ++i)
                values[i] = md_f32(record + kNameBytes + 4 * i);
            if (!finite_all(values, 12))
                return "its tag '" + qelt_mesh::quote_name(tag.name) + "' has a value that is not a finite number";
            md_point(values, &tag.translations[size_t(f) * 3]);
            md_rotation(values + 3, &tag.rotations[size_t(f) * 4]);
        }
    }
    return "";
}

// A normal as MD3 packs it: latitude in the high byte, longitude in the low
// byte, each a 255th of a turn.
void unpack_normal(uint16_t packed, float gltf[3]) {
    float latitude = float(packed >> 8) * kTwoPi / 255.0f;
    float longitude = float(packed & 0xff) * kTwoPi / 255.0f;
    // Longitude is the angle down from Quake's Z axis and latitude the turn around it, so a packed
    // 0 gives (0, 0, 1), straight up.
    float quake[3] = {std::cos(latitude) * std::sin(longitude), std::sin(latitude) * std::sin(longitude),
                      std::cos(longitude)};
    md_direction(quake, gltf);
}

// Offsets inside a surface count from its own start, not the file's, so blocks are measured
// against end. vertex_frames is a running total: it must not exceed kMaxMdVertexFrames on entry,
// or the subtraction below would wrap, and it grows only by surfaces that have triangles.
std::string read_surface(const unsigned char* data, int64_t end, int64_t frames, size_t& vertex_frames,
                         Md3Surface& surface) {
    // data points at the surface; end is its size as the file allows.
    surface.name = md_name(data + 4, kNameBytes);
    std::string label = "its surface '" + qelt_mesh::quote_name(surface.name) + "'";
    int32_t surface_frames = md_i32(data + 72);
    int32_t shaders = md_i32(data + 76);
    int32_t vertices = md_i32(data + 80);
    int32_t triangles = md_i32(data + 84);
    int32_t triangles_at = md_i32(data + 88);
    int32_t shaders_at = md_i32(data + 92);
    int32_t texcoords_at = md_i32(data + 96);
    int32_t vertices_at = md_i32(data + 100);
    if (surface_frames != frames)
        return label + " has " + std::to_string(surface_frames) + " frames, not the model's " +
               std::to_string(frames);
    if (vertices < 0 || triangles < 0 || shaders < 0)
        return label + " has a negative count";
    size_t room = static_cast<size_t>(end);
    if (!md_block_fits(room, shaders_at, shaders, kShaderBytes))
        return label + " has shaders past its end";
    if (!md_block_fits(room, triangles_at, triangles, kTriangleBytes))
        return label + " has triangles past its end";
    // One texture coordinate for each vertex, shared by all frames, so the triangles' indices
    // serve both and no corners need splitting as in MD2.
    if (!md_block_fits(room, texcoords_at, vertices, kTexcoordBytes))
        return label + " has texture coordinates past its end";
    if (!md_block_fits(room, vertices_at, int64_t(vertices) * frames, kVertexBytes))
        return label + " has vertices past its end";
    // Only the first shader's name is kept.
    if (shaders > 0)
        surface.shader = md_name(data + shaders_at, kNameBytes);
    // Not a fault: the mesh stays without indices, and read_md3_part leaves such a surface out.
    if (vertices == 0 || triangles == 0)
        return "";
    // Divides what is left instead of multiplying the counts, so nothing can overflow: with 250
    // left and 100 frames, 2 vertices fit and 3 are refused. This comes before the arrays for the
    // vertices are allocated.
    if (size_t(vertices) > (kMaxMdVertexFrames - vertex_frames) / size_t(frames))
        return "its vertices in " + std::to_string(frames) + " frames are more than the " +
               std::to_string(kMaxMdVertexFrames) + " vertex frames a model may hold";
    vertex_frames += size_t(vertices) * size_t(frames);

    SceneMesh& mesh = surface.mesh;
    mesh.name = surface.name;
    mesh.indices.resize(size_t(triangles) * 3);
    for (int32_t t = 0; t < triangles; ++t) {
        // Clockwise from the front in Quake, counterclockwise in glTF.
        static const int kOrder[3] = {0, 2, 1};
        for (int k = 0; k < 3; ++k) {
            // Read as signed, so that a negative index is refused as such. A file triangle 5, 6, 7
            // is stored as 5, 7, 6.
            int32_t index = md_i32(data + triangles_at + t * kTriangleBytes + 4 * kOrder[k]);
            if (index < 0 || index >= vertices)
                return label + " triangle " + std::to_string(t) + " names a vertex past its " +
                       std::to_string(vertices) + " vertices";
            mesh.indices[size_t(t) * 3 + k] = uint32_t(index);
        }
    }
    std::vector<float> texcoords(size_t(vertices) * 2);
    for (size_t i = 0; i < texcoords.size(); ++i)
        texcoords[i] = md_f32(data + texcoords_at + 4 * int64_t(i));
    if (!finite_all(texcoords.data(), texcoords.size()))
        return label + " has a texture coordinate that is not a finite number";
    mesh.texcoords.push_back(std::move(texcoords));

    // Both arrays are reused, since each frame overwrites every element. Positions need no test
    // for finite values, as they come from 16-bit integers.
    std::vector<float> positions(size_t(vertices) * 3), normals(size_t(vertices) * 3);
    mesh.morphs.reserve(size_t(frames) - 1);
    for (int64_t f = 0; f < frames; ++f) {
        const unsigned char* frame = data + vertices_at + f * vertices * kVertexBytes;
        for (int32_t v = 0; v < vertices; ++v) {
            const unsigned char* record = frame + int64_t(v) * kVertexBytes;
            // A stored 640 is 10 units; the range is -512 to just under 512.
            float quake[3] = {md_i16(record) * kXyzScale, md_i16(record + 2) * kXyzScale,
                              md_i16(record + 4) * kXyzScale};
            md_point(quake, &positions[size_t(v) * 3]);
            unpack_normal(md_u16(record + 6), &normals[size_t(v) * 3]);
        }
        md_add_frame(mesh, size_t(f), "frame" + std::to_string(f), positions, normals);
    }
    return "";
}

}  // namespace

// vertex_frames belongs to the caller and is added to, not reset, so passing the same counter for
// several parts makes them share one limit.
std::string read_md3_part(const std::string& bytes, size_t& vertex_frames, Md3Part& part) {
    const unsigned char* data = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t size = bytes.size();
    if (size < kHeaderBytes || std::memcmp(data, "IDP3", 4) != 0)
        return "it is not an MD3 file (it does not start with IDP3)";
    int32_t version = md_i32(data + 4);
    if (version != 15)
        return "its version is " + std::to_string(version) + ", not 15";
    int32_t frames = md_i32(data + 76);
    int32_t tags = md_i32(data + 80);
    int32_t surfaces = md_i32(data + 84);
    int32_t tags_at = md_i32(data + 96);
    int32_t surfaces_at = md_i32(data + 100);
    // Later steps rely on at least one frame: read_surface divides by the count and reserves one
    // less than it.
    if (frames < 1)
        return "it has no frames";
    if (size_t(frames) > kMaxMdFrames)
        return "its " + std::to_string(frames) + " frames are more than the " + std::to_string(kMaxMdFrames) +
               " it may have";
    if (surfaces < 0)
        return "its surface count is negative";
    if (size_t(surfaces) > kMaxMd3Surfaces)
        return "its " + std::to_string(surfaces) + " surfaces are more than the " +
               std::to_string(kMaxMd3Surfaces) + " it may have";
    part.frames = size_t(frames);
    std::string fault = read_tags(data, size, frames, tags, tags_at, part);
    if (!fault.empty())
        return fault;

    int64_t at = surfaces_at;
    for (int32_t s = 0; s < surfaces; ++s) {
        // The fixed header must fit before the length at byte 104 can be read from it; the length
        // is then checked in turn.
        if (!md_block_fits(size, at, 1, kSurfaceHeaderBytes))
            return "its surface " + std::to_string(s) + " starts past its end";
        const unsigned char* surface = data + at;
        int32_t length = md_i32(surface + 104);
        // Each surface says where the next starts; one that did not move on
        // would let a small file name the same surface without end.
        if (length < kSurfaceHeaderBytes || !md_block_fits(size, at, 1, length))
            return "its surface " + std::to_string(s) + " ends past its end";
        Md3Surface read;
        fault = read_surface(surface, length, frames, vertex_frames, read);
        if (!fault.empty())
            return fault;
        // A surface without triangles is dropped here, but its length still leads to the next one.
        if (!read.mesh.indices.empty())
            part.surfaces.push_back(std::move(read));
        at += length;
    }
    // A file with tags alone, or whose surfaces were all dropped, is refused.
    if (part.surfaces.empty())
        return "it has no triangles";
    return "";
}

}  // namespace qelt_scene

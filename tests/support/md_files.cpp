/*
 * Writes MD2 and MD3 models of an eight-vertex box, and the animation.cfg text that goes with the
 * player parts. Both writers take their triangles from box_triangles(), work out offsets from
 * record sizes and then append the records in that same order, so a change to a record's size must
 * reach its offset sum too. Bits 0, 1 and 2 of a vertex number choose the low or high side in x, y
 * and z. The frame counts and tag names of the three player parts have to agree with each other
 * and with animation_cfg().
 */
#include "support/md_files.h"

#include <algorithm>

namespace qelt_scene_test {

namespace {

// A box of corners (x, y, z) in {0, 1}, corner index x + 2y + 4z, six
// quads turning counterclockwise seen from outside, in Quake's axes.
const int kBoxQuads[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};

// The box's triangles as Quake stores them: clockwise seen from outside.
std::vector<std::array<int, 3>> box_triangles() {
    // Triangles 2k and 2k + 1 come from quad k, which md2_bytes relies on. Swapping two corners
    // reverses the turn: quad 0, 4, 6, 2 gives 0, 6, 4 and 0, 2, 6.
    std::vector<std::array<int, 3>> triangles;
    for (const auto& q : kBoxQuads) {
        triangles.push_back({q[0], q[2], q[1]});
        triangles.push_back({q[0], q[3], q[2]});
    }
    return triangles;
}

}  // namespace

std::string md2_bytes(const Md2Shape& shape) {
    const int vertices = 8;
    // Scale, translation and name take 12 + 12 + 16 = 40 bytes, and each vertex 4, so a frame is
    // 72.
    const int frame_bytes = 40 + 4 * vertices;
    const int frames = static_cast<int>(shape.frame_names.size());
    std::vector<std::array<int, 3>> triangles = box_triangles();
    // The magic and 16 ints make 68. The default shape then has st_at 132, tris_at 228, frames_at
    // 372 and commands_at 732, which is also its end.
    const int skins_at = 68;
    const int st_at = skins_at + 64 * static_cast<int>(shape.skins.size());
    const int tris_at = st_at + 24 * 4;
    const int frames_at = tris_at + 12 * static_cast<int>(triangles.size());
    const int commands_at = frames_at + frames * frame_bytes;
    const int commands = shape.gl_commands ? 1 : 0;
    const int end = commands_at + 4 * commands;
    Bytes b;
    b.name("IDP2", 4);
    for (int value : {8, shape.skin_width, shape.skin_height, frame_bytes, static_cast<int>(shape.skins.size()),
                      vertices, 24, static_cast<int>(triangles.size()), commands, frames, skins_at, st_at, tris_at,
                      frames_at, commands_at, end})
        b.i32(value);
    for (const std::string& skin : shape.skins)
        b.name(skin, 64);
    // Face k's corners use texture coordinates 4k..4k+3: its quad's corners
    // at (8k, 0), (8k + 8, 0), (8k + 8, 8), (8k, 8) pixels.
    for (int k = 0; k < 6; ++k)
        for (int c = 0; c < 4; ++c) {
            b.i16(8 * k + (c == 1 || c == 2 ? 8 : 0));
            b.i16(c >= 2 ? 8 : 0);
        }
    for (int t = 0; t < 12; ++t) {
        int face = t / 2;
        const int* quad = kBoxQuads[face];
        for (int k = 0; k < 3; ++k)
            b.i16(triangles[size_t(t)][size_t(k)]);
        for (int k = 0; k < 3; ++k) {
            // The vertex's place in its quad picks the texture coordinate, and the search succeeds
            // because the triangle was cut from that quad. Face 1's first triangle 1, 7, 3 uses
            // coordinates 4, 6, 5.
            int corner = static_cast<int>(std::find(quad, quad + 4, triangles[size_t(t)][size_t(k)]) - quad);
            b.i16(4 * face + corner);
        }
    }
    for (int f = 0; f < frames; ++f) {
        // Packed positions are unsigned bytes, so the scale and translation supply the negative
        // side: 0 and 10 become -5 and 5. In frame 2, z runs from -3 to 7.
        for (int i = 0; i < 3; ++i)
            b.f32(1.0f);
        b.f32(-5.0f);
        b.f32(-5.0f);
        b.f32(-5.0f + static_cast<float>(f));
        b.name(shape.frame_names[size_t(f)], 16);
        for (int v = 0; v < vertices; ++v) {
            b.u8(v & 1 ? 10 : 0);
            b.u8(v & 2 ? 10 : 0);
            b.u8(v & 4 ? 10 : 0);
            b.u8(0);
        }
    }
    // A zero word ends a command list, so this is an empty one.
    if (shape.gl_commands)
        b.i32(0);
    return b.data;
}

std::array<float, 12> tag_at(float x, float y, float z) {
    return {x, y, z, 1, 0, 0, 0, 1, 0, 0, 0, 1};
}

// Surfaces are built first because the header holds the file's end. A surface's offsets count from
// its own start, so the finished surfaces can be joined without patching.
std::string md3_bytes(const Md3Shape& shape) {
    std::vector<std::array<int, 3>> triangles = box_triangles();
    const int tags = static_cast<int>(shape.tags.size());
    const int frames_at = 108;
    const int tags_at = frames_at + 56 * shape.frames;
    const int surfaces_at = tags_at + 112 * tags * shape.frames;
    Bytes surfaces;
    for (const Md3SurfaceSpec& surface : shape.surfaces) {
        const int vertices = 8;
        const int shaders_at = 108;
        // The shader record is 64 + 4 bytes, so the triangles start at 176, the texture
        // coordinates at 320 and the positions at 384. One frame ends the surface at 448.
        const int tris_at = shaders_at + 68;
        const int st_at = tris_at + 12 * static_cast<int>(triangles.size());
        const int xyz_at = st_at + 8 * vertices;
        const int end = xyz_at + 8 * vertices * shape.frames;
        Bytes s;
        s.name("IDP3", 4);
        s.name(surface.name, 64);
        for (int value : {0, shape.frames, 1, vertices, static_cast<int>(triangles.size()), tris_at, shaders_at, st_at,
                          xyz_at, end})
            s.i32(value);
        s.name(surface.shader, 64);
        s.i32(0);
        for (const auto& t : triangles)
            for (int index : t)
                s.i32(index);
        for (int v = 0; v < vertices; ++v) {
            // Only x and y choose the coordinate, so corners above one another share it.
            s.f32(v & 1 ? 1.0f : 0.0f);
            s.f32(v & 2 ? 0.5f : 0.0f);
        }
        for (int f = 0; f < shape.frames; ++f)
            for (int v = 0; v < vertices; ++v) {
                float half = surface.size / 2;
                // Positions are 16-bit counts of 1/64 unit, so they must stay within 512 units of
                // the origin. Size 10 gives -320 and 320, and a lift of 1 adds 64 a frame.
                s.i16(static_cast<int>((v & 1 ? half : -half) * 64));
                s.i16(static_cast<int>((v & 2 ? half : -half) * 64));
                s.i16(static_cast<int>(((v & 4 ? half : -half) + surface.lift * static_cast<float>(f)) * 64));
                // Longitude a quarter turn, latitude 0: Quake's +X.
                s.i16(64);
            }
        surfaces.data += s.data;
    }
    Bytes b;
    b.name("IDP3", 4);
    b.i32(15);
    b.name("fixture", 64);
    for (int value : {0, shape.frames, tags, static_cast<int>(shape.surfaces.size()), 0, frames_at, tags_at,
                      surfaces_at, surfaces_at + static_cast<int>(surfaces.data.size())})
        b.i32(value);
    for (int f = 0; f < shape.frames; ++f) {
        for (int i = 0; i < 10; ++i)
            b.f32(0);
        b.name("frame", 16);
    }
    // All tags of one frame come before those of the next. Each tag needs at least shape.frames
    // entries, since they are indexed by frame.
    for (int f = 0; f < shape.frames; ++f)
        for (const Md3TagSpec& tag : shape.tags) {
            b.name(tag.name, 64);
            for (float value : tag.frames[size_t(f)])
                b.f32(value);
        }
    return b.data + surfaces.data;
}

std::string lower_md3() {
    Md3Shape shape;
    shape.frames = 4;
    Md3TagSpec torso{"tag_torso", {}};
    for (int f = 0; f < 4; ++f)
        torso.frames.push_back(tag_at(0, 0, 10.0f + float(f)));
    // Forward becomes +Y and left becomes -X, a quarter turn about Z. The height 13 carries on the
    // loop's 10 + f.
    torso.frames[3] = {0, 0, 13, 0, 1, 0, -1, 0, 0, 0, 0, 1};
    shape.tags = {torso};
    shape.surfaces = {{"l_legs", "models/players/box/legs", 1.0f, 10}};
    return md3_bytes(shape);
}

std::string upper_md3() {
    Md3Shape shape;
    shape.frames = 3;
    // tag_torso matches the tag in the lower part and tag_head the one in the head, which is how
    // the parts are joined.
    shape.tags = {{"tag_head", {tag_at(0, 0, 8), tag_at(0, 0, 8), tag_at(0, 0, 9)}},
                 {"tag_weapon", {tag_at(4, 0, 0), tag_at(4, 0, 0), tag_at(4, 0, 0)}},
                 {"tag_torso", {tag_at(0, 0, 0), tag_at(0, 0, 0), tag_at(0, 0, 0)}}};
    shape.surfaces = {{"u_torso", "models/players/box/torso", 0.5f, 8}};
    return md3_bytes(shape);
}

std::string head_md3() {
    Md3Shape shape;
    shape.tags = {{"tag_head", {tag_at(0, 0, 0)}}};
    shape.surfaces = {{"h_head", "models/players/box/head.tga", 0, 4}};
    return md3_bytes(shape);
}

std::string animation_cfg() {
    std::string text = "// animation config file\nsex m\nfootsteps normal\nheadoffset 0 0 0\n\n";
    // The columns are first frame, frame count, looping frames and frames per second. A line's
    // place decides which animation it is; the names are only comments.
    const char* both[] = {"0 2 0 10", "1 1 0 10", "0 2 0 10", "1 1 0 10", "0 2 0 10", "1 1 0 10"};
    for (const char* line : both)
        text += std::string(line) + "\t// BOTH\n";
    text += "2 1 0 15\t// TORSO_GESTURE\n";
    for (int i = 0; i < 6; ++i)
        text += "2 1 0 15\n";
    // Leg frames are numbered after the torso's own, here the single frame 2. Taking off that one
    // frame, 3 - (3 - 2) = 2 is the lower part's first walking frame. This line ends in CR LF, the
    // others in LF.
    text += "3 2 2 15\t\t// LEGS_WALKCR\r\n";
    for (int i = 0; i < 11; ++i)
        text += "3 1 1 20\n";
    return text;
}

}  // namespace qelt_scene_test

// MD2 and MD3 files written in code, for the scene reader's tests and the
// fuzz seeds: a box in Quake's axes, its frames rising, as an MD2 model and
// as the parts of a Quake 3 player, with the player's animation.cfg.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace qelt_scene_test {

// Little-endian bytes, written in order or patched in place.
struct Bytes {
    std::string data;
    void u8(unsigned value) { data.push_back(static_cast<char>(value)); }
    void i16(int value) {
        u8(value & 0xff);
        u8((value >> 8) & 0xff);
    }
    void i32(int32_t value) {
        uint32_t bits = static_cast<uint32_t>(value);
        for (int i = 0; i < 4; ++i)
            u8((bits >> (8 * i)) & 0xff);
    }
    void f32(float value) {
        int32_t bits;
        std::memcpy(&bits, &value, 4);
        i32(bits);
    }
    void name(const std::string& text, size_t length) {
        std::string field = text.substr(0, length);
        field.resize(length, '\0');
        data += field;
    }
    void set_i32(size_t at, int32_t value) {
        Bytes patch;
        patch.i32(value);
        data.replace(at, 4, patch.data);
    }
    void set_f32(size_t at, float value) {
        Bytes patch;
        patch.f32(value);
        data.replace(at, 4, patch.data);
    }
    int32_t get_i32(size_t at) const {
        uint32_t bits = 0;
        for (int i = 0; i < 4; ++i)
            bits |= uint32_t(static_cast<unsigned char>(data[at + i])) << (8 * i);
        return static_cast<int32_t>(bits);
    }
};

// ---------------------------------------------------------------- MD2

struct Md2Shape {
    std::vector<std::string> frame_names = {"stand01", "stand02", "run1", "run2", "run3"};
    std::vector<std::string> skins = {"models/box/skin.pcx"};
    int skin_width = 64, skin_height = 32;
    bool gl_commands = false;  // without them the frames end the file
};

// A box 10 units a side centred on the origin in frame 0, raised one unit
// a frame; each face has its own four texture coordinates.
std::string md2_bytes(const Md2Shape& shape);

// ---------------------------------------------------------------- MD3

struct Md3TagSpec {
    std::string name;
    // Per frame: origin, then forward, left and up axes.
    std::vector<std::array<float, 12>> frames;
};

struct Md3SurfaceSpec {
    std::string name;
    std::string shader;
    float lift = 0;  // units the box rises each frame
    float size = 10;
};

struct Md3Shape {
    int frames = 1;
    std::vector<Md3TagSpec> tags;
    std::vector<Md3SurfaceSpec> surfaces;
};

// A tag at (x, y, z) with the file's axes.
std::array<float, 12> tag_at(float x, float y, float z);

// Each surface a box of 8 vertices, its corners' normals along Quake's +X.
std::string md3_bytes(const Md3Shape& shape);

// A player: lower.md3 (4 frames: 2 of dying, 2 of the legs walking
// crouched; tag_torso rising a unit a frame, turned a quarter to the left at
// frame 3), upper.md3 (3 frames: 2 of dying, 1 gesture; tag_head 8 units up,
// tag_weapon) and head.md3 (1 frame).
std::string lower_md3();
std::string upper_md3();
std::string head_md3();

// The game's 25 lines: deaths on frames 0-1, the torso's gesture on frame 2,
// the legs counted on after it (walking crouched on 3-4, which is lower's
// 2-3); the rest on their part's first frame.
std::string animation_cfg();

}  // namespace qelt_scene_test

// IQM files written in code, for the scene reader's tests and the fuzz
// seeds: a builder that lays out its lists after the 124-byte header, and a
// box of two rings bending at its middle joint with its animations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qelt_scene_test {

// The header's words after the magic, by their place.
enum HeaderWord {
    kVersion, kFileSize, kFlags, kNumText, kOfsText, kNumMeshes, kOfsMeshes, kNumVertexArrays, kNumVertexes,
    kOfsVertexArrays, kNumTriangles, kOfsTriangles, kOfsAdjacency, kNumJoints, kOfsJoints, kNumPoses, kOfsPoses,
    kNumAnims, kOfsAnims, kNumFrames, kNumFrameChannels, kOfsFrames,
};

void put_u32(std::string& bytes, size_t at, uint32_t value);
void set_word(std::string& bytes, HeaderWord word, uint32_t value);
uint32_t get_word(const std::string& bytes, HeaderWord word);
void append_u32(std::string& bytes, uint32_t value);
void append_f32(std::string& bytes, float value);

// An IQM file as lists; bytes() lays them out after the header.
struct IqmBuilder {
    struct Mesh {
        std::string name, material;
        uint32_t first_vertex, num_vertexes, first_triangle, num_triangles;
    };
    struct Joint {
        std::string name;
        int32_t parent;
        float translate[3], rotate[4], scale[3];
    };
    struct Pose {
        int32_t parent;
        uint32_t mask;
        float offset[10], scale[10];
    };
    struct Anim {
        std::string name;
        uint32_t first_frame, num_frames;
        float framerate;
    };
    std::vector<Mesh> meshes;
    std::vector<float> positions, texcoords, normals;  // 3, 2, 3 per vertex
    std::vector<uint8_t> blend_indexes, blend_weights;  // 4 per vertex
    std::vector<uint32_t> triangles;
    std::vector<Joint> joints;
    std::vector<Pose> poses;
    std::vector<Anim> anims;
    uint32_t num_frames = 0, num_framechannels = 0;
    std::vector<uint16_t> frames;

    std::string bytes() const;
};

// A pose of no animation, lift units up the file's Z.
IqmBuilder::Pose rest_pose(int32_t parent, float lift);

// A 1 x 1 x 2 box standing on Z (the file's up), rings of 4 corners at
// z = 0, 1, 2; joint "root" at the origin, "bend" at z = 1 holding the top
// ring (the middle ring shared). Its animation "bend" turns "bend" about
// X by 0, 45 and 90 degrees at 10 frames a second.
IqmBuilder bent_box();

// Animations only, for the box's joints: "wave" lifts "bend" from z = 1 to
// 2 over two frames and gives no frame rate.
IqmBuilder box_wave();

// Animations for three joints: beside the box but not for it.
IqmBuilder three_joint_animation();

// A 1 x 1 PNG, the box's texture.
std::string one_pixel_png();

}  // namespace qelt_scene_test

/*
 * Builds IQM models in memory from plain lists and turns them into one byte string. The fixture
 * functions fill an IqmBuilder and bytes() lays it out, so a caller may change the lists in
 * between. The word helpers write low byte first whatever the host's order; the append functions
 * grow the string, while put_u32 and set_word overwrite bytes that must already exist. Counts kept
 * beside a list, such as num_frames, are written as given and have to be kept in step with it.
 */
#include "support/iqm_files.h"

#include <cmath>
#include <cstring>

namespace qelt_scene_test {

// 0x12345678 becomes 78 56 34 12. The string is not grown, so at + 4 must not pass its end.
void put_u32(std::string& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char((value >> (8 * i)) & 0xff);
}

// Skips the 16 magic bytes, then four per word: kNumText has the value 3 and lands at byte 28.
void set_word(std::string& bytes, HeaderWord word, uint32_t value) {
    put_u32(bytes, 16 + 4 * size_t(word), value);
}

// Reads the highest byte first, so each shift makes room for the next lower one. Without the cast
// to uint8_t, a char of 0x80 or more could be negative and set the upper bits.
uint32_t get_word(const std::string& bytes, HeaderWord word) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | uint8_t(bytes[16 + 4 * size_t(word) + size_t(i)]);
    return value;
}

void append_u32(std::string& bytes, uint32_t value) {
    bytes.append(4, '\0');
    put_u32(bytes, bytes.size() - 4, value);
}

void append_f32(std::string& bytes, float value) {
    uint32_t word;
    // Keeps the bit pattern instead of converting the number: 1.0f is stored as 0x3f800000.
    std::memcpy(&word, &value, 4);
    append_u32(bytes, word);
}

// Each section is built apart, its offset is taken from here(), and only then is it joined to
// body; taken after the join, the offset would point past the section. An empty list still gets an
// offset, with a count of 0.
std::string IqmBuilder::bytes() const {
    // The lone zero byte makes offset 0 the empty name, so added names start at 1. Equal names are
    // not shared: the box's joint and animation "bend" are stored twice.
    std::string text(1, '\0');
    auto name = [&text](const std::string& s) {
        uint32_t at = uint32_t(text.size());
        text += s;
        text += '\0';
        return at;
    };
    std::string out = std::string("INTERQUAKEMODEL") + '\0';
    // 16 magic bytes and 27 words of 4 make 124. Words not set below, such as kFlags and
    // kOfsAdjacency, stay 0.
    out.resize(124, '\0');
    set_word(out, kVersion, 2);
    size_t vertices = positions.size() / 3;
    std::string body;  // after the header
    auto here = [&]() { return uint32_t(124 + body.size()); };

    std::string section;
    // A braced list is evaluated left to right, so the name enters the text before the material:
    // offsets 1 and 6 for the box.
    for (const Mesh& mesh : meshes)
        for (uint32_t word : {name(mesh.name), name(mesh.material), mesh.first_vertex, mesh.num_vertexes,
                              mesh.first_triangle, mesh.num_triangles})
            append_u32(section, word);
    set_word(out, kNumMeshes, uint32_t(meshes.size()));
    set_word(out, kOfsMeshes, here());
    body += section;

    // Arrays: (type, format, size, data), each laid after the list.
    struct Array {
        uint32_t type, format, size;
        std::string data;
    };
    std::vector<Array> arrays;
    auto floats = [](const std::vector<float>& values) {
        std::string data;
        for (float v : values)
            append_f32(data, v);
        return data;
    };
    if (!positions.empty())
        arrays.push_back({0, 7, 3, floats(positions)});
    if (!texcoords.empty())
        arrays.push_back({1, 7, 2, floats(texcoords)});
    if (!normals.empty())
        arrays.push_back({2, 7, 3, floats(normals)});
    if (!blend_indexes.empty())
        arrays.push_back({4, 1, 4, std::string(blend_indexes.begin(), blend_indexes.end())});
    if (!blend_weights.empty())
        arrays.push_back({5, 1, 4, std::string(blend_weights.begin(), blend_weights.end())});
    set_word(out, kNumVertexArrays, uint32_t(arrays.size()));
    set_word(out, kNumVertexes, uint32_t(vertices));
    set_word(out, kOfsVertexArrays, here());
    // An entry is five words, 20 bytes, and the data follows the last one. For the box, here() is
    // 124 + 24 = 148 and five entries end at 248; the texture coordinates come after 144 bytes of
    // positions, at 392.
    uint32_t data_at = here() + uint32_t(arrays.size() * 20);
    section.clear();
    std::string data;
    for (const Array& array : arrays) {
        for (uint32_t word : {array.type, 0u, array.format, array.size, data_at + uint32_t(data.size())})
            append_u32(section, word);
        data += array.data;
    }
    body += section + data;

    section.clear();
    for (uint32_t index : triangles)
        append_u32(section, index);
    set_word(out, kNumTriangles, uint32_t(triangles.size() / 3));
    set_word(out, kOfsTriangles, here());
    body += section;

    section.clear();
    for (const Joint& joint : joints) {
        append_u32(section, name(joint.name));
        append_u32(section, uint32_t(joint.parent));
        // The pointer comparison tells the rotation, a quaternion of four floats, from the lists
        // of three. With its two words a joint takes 48 bytes.
        for (const float* values : {joint.translate, joint.rotate, joint.scale})
            for (int c = 0; c < (values == joint.rotate ? 4 : 3); ++c)
                append_f32(section, values[c]);
    }
    set_word(out, kNumJoints, uint32_t(joints.size()));
    set_word(out, kOfsJoints, here());
    body += section;

    section.clear();
    for (const Pose& pose : poses) {
        append_u32(section, uint32_t(pose.parent));
        append_u32(section, pose.mask);
        for (float v : pose.offset)
            append_f32(section, v);
        for (float v : pose.scale)
            append_f32(section, v);
    }
    set_word(out, kNumPoses, uint32_t(poses.size()));
    set_word(out, kOfsPoses, here());
    body += section;

    section.clear();
    for (const Anim& anim : anims) {
        append_u32(section, name(anim.name));
        append_u32(section, anim.first_frame);
        append_u32(section, anim.num_frames);
        append_f32(section, anim.framerate);
        append_u32(section, 0);
    }
    set_word(out, kNumAnims, uint32_t(anims.size()));
    set_word(out, kOfsAnims, here());
    body += section;

    section.clear();
    for (uint16_t v : frames)
        section += {char(v & 0xff), char(v >> 8)};
    // Both counts come from the builder's fields, and their product has to equal frames.size(): 3
    // * 2 = 6 for the box.
    set_word(out, kNumFrames, num_frames);
    set_word(out, kNumFrameChannels, num_framechannels);
    set_word(out, kOfsFrames, here());
    body += section;

    // The text goes last because meshes, joints and animations all add names to it; any earlier,
    // its size would be too small.
    set_word(out, kNumText, uint32_t(text.size()));
    set_word(out, kOfsText, here());
    body += text;
    out += body;
    set_word(out, kFileSize, uint32_t(out.size()));
    return out;
}

// With mask 0 no channel is read from the frames, so the pose is its offsets alone: translation
// (0, 0, lift), rotation (0, 0, 0, 1), scale 1.
IqmBuilder::Pose rest_pose(int32_t parent, float lift) {
    IqmBuilder::Pose pose{parent, 0, {0, 0, lift, 0, 0, 0, 1, 1, 1, 1}, {}};
    return pose;
}

IqmBuilder bent_box() {
    IqmBuilder box;
    const float corners[4][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
    for (int ring = 0; ring < 3; ++ring)
        for (int i = 0; i < 4; ++i) {
            box.positions.insert(box.positions.end(), {corners[i][0], corners[i][1], float(ring)});
            // 0.5 * 1.4142136 is about 0.7071, which gives the diagonal normal length 1.
            box.normals.insert(box.normals.end(), {corners[i][0] * 1.4142136f, corners[i][1] * 1.4142136f, 0});
            box.texcoords.insert(box.texcoords.end(), {0.25f * float(i), 0.5f * float(ring)});
            // The two weights of a vertex add up to 255: 255 + 0, 128 + 127, 0 + 255.
            uint8_t lower = ring == 0 ? 255 : ring == 1 ? 128 : 0;
            box.blend_indexes.insert(box.blend_indexes.end(), {0, 1, 0, 0});
            box.blend_weights.insert(box.blend_weights.end(), {lower, uint8_t(255 - lower), 0, 0});
        }
    // Counter-clockwise seen from outside; the file winds them clockwise.
    std::vector<uint32_t> outward = {0, 2, 1, 0, 3, 2, 8, 9, 10, 8, 10, 11};
    for (uint32_t ring = 0; ring < 2; ++ring)
        for (uint32_t i = 0; i < 4; ++i) {
            // The modulo closes the ring: for ring 0 and i = 3 the quad is 3, 0, 4, 7.
            uint32_t a = 4 * ring + i, b = 4 * ring + (i + 1) % 4, c = b + 4, d = a + 4;
            outward.insert(outward.end(), {a, b, c, a, c, d});
        }
    for (size_t t = 0; t < outward.size(); t += 3)
        box.triangles.insert(box.triangles.end(), {outward[t], outward[t + 2], outward[t + 1]});
    box.meshes.push_back({"body", "skin", 0, 12, 0, uint32_t(outward.size() / 3)});
    box.joints.push_back({"root", -1, {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}});
    box.joints.push_back({"bend", 0, {0, 0, 1}, {0, 0, 0, 1}, {1, 1, 1}});
    box.poses.push_back(rest_pose(-1, 0));
    IqmBuilder::Pose bend = rest_pose(0, 1);
    bend.mask = 1u << 3 | 1u << 6;  // rotation x and w
    // A channel decodes as offset + value * scale. rest_pose leaves w at offset 1, which would
    // make it 2 in frame 0, so it must be cleared.
    bend.offset[3] = bend.offset[6] = 0;
    bend.scale[3] = bend.scale[6] = 1.0f / 65535;
    box.poses.push_back(bend);
    for (double degrees : {0.0, 45.0, 90.0}) {
        // A quaternion takes half the angle, hence 360 and not 180. Channels follow the mask's
        // bits upwards, so x goes before w: 45 degrees gives 25079 and 60546.
        double half = degrees * 3.14159265358979 / 360;
        box.frames.push_back(uint16_t(std::lround(std::sin(half) * 65535)));
        box.frames.push_back(uint16_t(std::lround(std::cos(half) * 65535)));
    }
    box.num_frames = 3;
    box.num_framechannels = 2;
    box.anims.push_back({"bend", 0, 3, 10});
    return box;
}

IqmBuilder box_wave() {
    IqmBuilder wave;
    wave.poses.push_back(rest_pose(-1, 0));
    IqmBuilder::Pose lift = rest_pose(0, 1);
    lift.mask = 1u << 2;
    // On top of the offset 1 from rest_pose, the values 0 and 65535 add 0 and 1.
    lift.scale[2] = 1.0f / 65535;
    wave.poses.push_back(lift);
    wave.frames = {0, 65535};
    wave.num_frames = 2;
    wave.num_framechannels = 1;
    wave.anims.push_back({"wave", 0, 2, 0});
    return wave;
}

// No pose has a mask bit, so num_framechannels stays 0 and frames stays empty, though num_frames
// is 1.
IqmBuilder three_joint_animation() {
    IqmBuilder other;
    other.poses = {rest_pose(-1, 0), rest_pose(0, 1), rest_pose(1, 1)};
    other.num_frames = 1;
    other.anims.push_back({"other", 0, 1, 30});
    return other;
}

namespace {

// A 1 x 1 PNG, so that the validator finds an image.
const unsigned char kPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00,
    0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00,
    0x00, 0x00, 0x0a, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x00, 0x01, 0x00, 0x00, 0x05, 0x00, 0x01,
    0x0d, 0x0a, 0x2d, 0xb4, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82,
};

}  // namespace

std::string one_pixel_png() {
    // The length is passed because the bytes include zeros, where a plain C string would end.
    return std::string(reinterpret_cast<const char*>(kPng), sizeof kPng);
}

}  // namespace qelt_scene_test

// An IQM file's sections as plain arrays, every count, offset and index
// checked against the file before anything is kept. Values stay in the
// file's own conventions (Z up, clockwise front faces); iqm_scene.h turns
// them into glTF's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "scene_read/iqm_header.h"

namespace qelt_scene {

struct IqmMesh {
    std::string name, material;
    uint32_t first_vertex = 0, num_vertexes = 0;
    uint32_t first_triangle = 0, num_triangles = 0;
};

// Relative to its parent, which comes anywhere in the list but never
// forms a cycle.
struct IqmJoint {
    std::string name;
    int parent = -1;
    float translate[3] = {0, 0, 0};
    float rotate[4] = {0, 0, 0, 1};  // x y z w, not normalised
    float scale[3] = {1, 1, 1};
};

// The channels of one joint's animation: translate 3, rotate 4, scale 3.
// A channel whose bit is set in mask reads offset + scale * the frame's
// next value; the others hold offset.
struct IqmPose {
    int parent = -1;
    uint32_t mask = 0;
    float offset[10] = {};
    float scale[10] = {};
};

struct IqmAnim {
    std::string name;
    uint32_t first_frame = 0, num_frames = 0;
    float framerate = 0;
};

struct IqmFile {
    IqmHeader header;
    std::vector<IqmMesh> meshes;
    // Per vertex of the file, or empty when it has no such array.
    std::vector<float> positions;  // 3
    std::vector<float> normals;    // 3
    std::vector<float> texcoords;  // 2
    std::vector<float> colors;     // 4
    size_t blend_slots = 0;        // influences per vertex
    std::vector<uint32_t> blend_indexes;  // joints; checked where the weight is not 0
    std::vector<float> blend_weights;     // not negative
    std::vector<uint32_t> triangles;      // 3 per triangle, vertices of the file
    std::vector<IqmJoint> joints;
    std::vector<IqmPose> poses;
    std::vector<IqmAnim> anims;
    std::vector<uint16_t> frames;  // header.num_framechannels per frame
};

// Parses bytes (a whole file). Returns an empty string, or the fault as
// one line that does not name the file ("its joint 3 has a parent past
// the joints").
std::string parse_iqm(const std::string& bytes, IqmFile& file);

// The 10 channels of every pose at frame (below header.num_frames), with
// the rotation as the file holds it (not normalised).
void iqm_frame_channels(const IqmFile& file, uint32_t frame, std::vector<float>& channels);

}  // namespace qelt_scene

// One MD3 file ("IDP3", version 15) as plain records: its surfaces as
// meshes whose frames are morph targets, and its tags (the frames that
// other parts hang from) frame by frame, all in glTF's axes and metres.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "scene_read/scene.h"

namespace qelt_scene {

struct Md3Tag {
    std::string name;
    std::vector<float> translations;  // 3 per frame
    std::vector<float> rotations;     // 4 per frame, x y z w
};

struct Md3Surface {
    std::string name;
    std::string shader;  // the first shader's name, or ""
    SceneMesh mesh;      // frame 0, and the other frames as morph targets
};

struct Md3Part {
    size_t frames = 0;
    std::vector<Md3Surface> surfaces;
    std::vector<Md3Tag> tags;
};

// Reads the MD3 file held in bytes. vertex_frames counts the vertices
// times frames that the model's parts have taken so far, held under
// kMaxMdVertexFrames. Returns an empty string, or the fault as one line.
std::string read_md3_part(const std::string& bytes, size_t& vertex_frames, Md3Part& part);

}  // namespace qelt_scene

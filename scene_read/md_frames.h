// What MD2 and MD3 share: Quake's axes and units turned into glTF's, and
// vertex animation kept as morph targets. A mesh's own vertices are its
// frame 0; every later frame is a morph target holding the differences from
// it; an animation plays frames by weights, one key a frame, with the
// current frame's morph at 1 and the others at 0, linear in between so that
// the mesh moves from one frame to the next as the games draw it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "scene_read/scene.h"

namespace qelt_scene {

// A Quake unit is taken as an inch: a player stands about 56 units tall.
constexpr float kQuakeUnitMetres = 0.0254f;
// Frames a model may have: each is a morph target, and an animation holds a
// weight for every morph at every key, so weights grow with the square.
// The games themselves stop at 512 (MD2) and 1024 (MD3).
constexpr size_t kMaxMdFrames = 1024;
// Vertices times frames over the whole model (each a morph delta of
// position and normal): about 200 MB at the cap. A real character has a
// few hundred thousand; a small file could otherwise ask for gigabytes.
constexpr size_t kMaxMdVertexFrames = size_t(8) << 20;
// Values over all of the animations' keys: a weight per morph and a tag's
// translation and rotation (128 MB at the cap).
constexpr size_t kMaxMdAnimationValues = size_t(32) << 20;
// Tags and surfaces an MD3 part may have; the game stops at 16 and 32.
constexpr size_t kMaxMd3Tags = 256;
constexpr size_t kMaxMd3Surfaces = 256;
// Frames per second when the file does not say: the rate Quake's servers
// ran animations at.
constexpr float kMdDefaultFps = 10.0f;

// A point in Quake's axes and units (Z up, facing +X) in glTF's (metres,
// Y up, facing +Z); a direction the same, without the scale. Both are a
// rotation of the axes, so handedness and winding are kept.
void md_point(const float quake[3], float gltf[3]);
void md_direction(const float quake[3], float gltf[3]);

// The rotation, as a quaternion (x y z w) in glTF's axes, of the frame whose
// forward, left and up axes in Quake's axes are axes[0..2], 3 values each
// (an MD3 tag). Axes that are not quite orthonormal are made so; axes that
// span no frame give the identity.
void md_rotation(const float axes[9], float quaternion[4]);

// Sets frame `frame` of mesh from per-vertex positions and normals (3 each,
// glTF axes): frame 0 as the mesh's own vertices, a later frame as a morph
// target of the differences from frame 0, appended in order.
void md_add_frame(SceneMesh& mesh, size_t frame, const std::string& name, const std::vector<float>& positions,
                  const std::vector<float>& normals);

// The weights channel on node that shows frames (indices into the node's
// frame_count frames) one after another at fps.
SceneChannel md_weights_channel(int node, const std::vector<size_t>& frames, float fps, size_t frame_count);

// A channel on node holding, for each of frames, the value of values (size
// 3 or 4 per frame) at that frame: a tag's translations or rotations.
SceneChannel md_frame_channel(int node, ScenePath path, const std::vector<size_t>& frames, float fps,
                              const std::vector<float>& values);

// Frames as the MD2 tools name them ("stand01".."stand40", "pain101"..
// "pain104", "pain201"..) grouped into animations: a run of frames whose
// names share the letters before their number, broken where the number
// starts again or its leading digits change ("pain1", "pain2"). A name seen
// before gets "_2", "_3"…
struct MdFrameGroup {
    std::string name;
    size_t first = 0;
    size_t count = 0;
};
std::vector<MdFrameGroup> md_group_frames(const std::vector<std::string>& names);


}  // namespace qelt_scene

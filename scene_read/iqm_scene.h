// An IQM file (iqm_parse.h) as a SceneModel in glTF's conventions: Z up
// becomes Y up ((x, y, z) -> (x, z, -y), so a character facing -Y faces
// +Z), front faces turn from clockwise to counter-clockwise; texture
// coordinates already start from the image's top left and stay.
#pragma once

#include <cstddef>
#include <string>

#include "files/file_access.h"
#include "scene_read/iqm_parse.h"
#include "scene_read/scene.h"

namespace qelt_scene {

// Keys (a joint at a frame) of all the animations of one model together;
// a file with no animated channels holds frames in no bytes at all.
constexpr size_t kMaxIqmAnimationKeys = size_t(1) << 22;
// The frame rate taken for an animation that gives none.
constexpr float kIqmDefaultFrameRate = 24;

// What the animations added so far have spent, across the model's files.
struct IqmAnimationBudget {
    size_t keys_left = kMaxIqmAnimationKeys;
    size_t without_rate = 0;  // animations given kIqmDefaultFrameRate
};

// Fills scene from a file that has meshes: its joints as nodes 0..J-1
// (parents and rest transforms; joints without a parent get a node above
// them when there are several), a node per mesh, one skin over every
// joint, a material per material name (its texture resolved under
// policy) and the file's own animations. Returns an empty string, or the
// fault.
std::string iqm_to_scene(const IqmFile& file, const qelt_mesh::FileAccessPolicy* policy,
                         IqmAnimationBudget& budget, SceneModel& scene);

// Whether the poses of an animation file drive the model's joints: as
// many, with the same parents (and the same names where it has joints).
bool iqm_poses_match(const IqmFile& animations, const IqmFile& model);

// Adds the animations of a file whose poses match the model's joints,
// which are nodes 0..J-1 of scene. Returns an empty string, or the fault.
std::string add_iqm_animations(const IqmFile& file, IqmAnimationBudget& budget, SceneModel& scene);

}  // namespace qelt_scene

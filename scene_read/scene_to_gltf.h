// A SceneModel as a glTF model: one buffer, a mesh per node that draws,
// joints and weights normalised, animations as samplers, materials as
// metal-free PBR with the base colour texture.
#pragma once

#include <string>

#include <tiny_gltf.h>

#include "scene_read/scene.h"

namespace qelt_scene {

// Checks the scene (indices, joints, parents, values finite) and builds
// model from it. Returns an empty string, or the fault.
std::string scene_to_gltf(const SceneModel& scene, tinygltf::Model& model);

}  // namespace qelt_scene

// A character in the formats assimp reads, written in code for the scene
// reader's tests and the fuzz seeds: a strip of quads two units tall,
// skinned to a root joint and a top joint by height, with an animation
// that bends the top (and, for MD5, a second animation in a file beside
// the model). Each format's files are named "hero" and what they name.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qelt_scene_test {

// The strip: (kStripColumns + 1) x (kStripRows + 1) vertices in the XY plane.
constexpr int kStripColumns = 2, kStripRows = 8;
constexpr size_t kStripTriangles = 2 * kStripColumns * kStripRows;

struct Strip {
    std::vector<float> positions, uvs;  // 3 and 2 per vertex
    std::vector<float> top_weight;      // the top joint's; the root has the rest
    std::vector<int> triangles;         // counter-clockwise seen from +Z
};

Strip make_strip();

// A file of a character and its name in the character's folder.
struct SceneFile {
    std::string name, bytes;
};
using SceneFiles = std::vector<SceneFile>;

// hero.md5mesh, hero.md5anim and wave.md5anim.
SceneFiles md5_files(const Strip& strip);
// hero.smd.
SceneFiles smd_files(const Strip& strip);
// hero.mesh.xml and hero.skeleton.xml.
SceneFiles ogre_files(const Strip& strip);
// hero.x.
SceneFiles x_files(const Strip& strip);
// hero.b3d.
SceneFiles b3d_files(const Strip& strip);
// hero.dae: skinned and bending, and a second instance through a morph
// controller (strip_collada.cpp).
SceneFiles collada_files(const Strip& strip);
// hero.fbx, binary or text: skinned, a blend shape, one take bending the
// top and swelling the shape (strip_fbx.cpp).
SceneFiles fbx_files(const Strip& strip, bool binary);

}  // namespace qelt_scene_test

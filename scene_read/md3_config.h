// The text files beside a Quake 3 player's parts: animation.cfg (each
// animation's frames and rate) and .skin files (a texture per surface).
#pragma once

#include <map>
#include <string>
#include <vector>

namespace qelt_scene {

// Which parts an animation moves: the whole body (the deaths), the torso
// (upper.md3) or the legs (lower.md3).
enum class Md3Body { kBoth, kTorso, kLegs };

struct Md3Animation {
    std::string name;  // the game's name for its place in the file
    Md3Body body = Md3Body::kBoth;
    long first = 0;    // within the part's own frames
    long count = 0;    // negative: played backwards
    float fps = 0;
};

// Animations past this many lines are not read (the game has 31).
constexpr size_t kMaxMd3Animations = 64;

// The animation lines of an animation.cfg ("first count looping fps",
// comments after "//"; the lines of words such as "sex m" are skipped), in
// the game's order: both, torso, then legs. The legs' frames are counted
// within lower.md3, which holds the deaths and then the legs, whereas the
// file counts them after the torso's as the game does.
std::vector<Md3Animation> parse_animation_config(const std::string& text);

// The lines "surface,texture" of a .skin file: surface names in lower case
// (the game matches them so), textures as written. Lines without a texture
// (the tags) are left out.
std::map<std::string, std::string> parse_skin(const std::string& text);

}  // namespace qelt_scene

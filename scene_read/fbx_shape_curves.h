// The blend shape animation of a binary FBX file, which assimp reads no
// part of: per take (AnimationStack), each BlendShapeChannel's
// DeformPercent curve as weights in 0..1. assimp has read the file before
// this runs, so a file this cannot make sense of is only a file without
// shape curves, never a failure. ASCII FBX is not read here.
#pragma once

#include <string>
#include <vector>

namespace qelt_scene {

struct FbxShapeCurve {
    std::string model;           // the Model the channel's geometry belongs to, or empty
    std::string channel;         // the BlendShapeChannel's name (assimp names the morph target so)
    std::vector<float> times;    // seconds from the take's start, as assimp counts them
    std::vector<float> weights;  // DeformPercent / 100, one per time
};

struct FbxShapeTake {
    std::string name;  // the AnimationStack's, as assimp names its aiAnimation
    std::vector<FbxShapeCurve> curves;
};

// The takes of bytes, a binary FBX file held whole, that animate a shape.
// fault is set (one line, no names from the file) when bytes are binary FBX
// but broken; it stays empty for files that are not binary FBX.
std::vector<FbxShapeTake> read_fbx_shape_curves(const std::string& bytes, std::string& fault);

}  // namespace qelt_scene

// A character as the readers of formats other than OBJ and glTF hand it
// over: nodes, meshes, skins, animations and materials as plain arrays in
// glTF's conventions (metres where the format fixes its unit, as Quake's
// inch; else the file's own units; right-handed, Y up, column-major matrices,
// quaternions x y z w, texture coordinates from the image's top left).
// One converter turns it into the glTF file the front end reads
// (scene_to_gltf.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qelt_scene {

struct SceneNode {
    std::string name;
    int parent = -1;  // into SceneModel::nodes; -1 for a root
    float translation[3] = {0, 0, 0};
    float rotation[4] = {0, 0, 0, 1};  // x y z w
    float scale[3] = {1, 1, 1};
    std::vector<int> meshes;  // drawn here, into SceneModel::meshes
    int skin = -1;            // deforming those meshes
};

// One morph target: deltas per vertex of its mesh.
struct SceneMorph {
    std::string name;
    std::vector<float> positions;  // 3 per vertex
    std::vector<float> normals;    // 3 per vertex, or empty
};

// One triangle list over vertices of its own, with one material.
struct SceneMesh {
    std::string name;
    int material = -1;                          // into SceneModel::materials
    std::vector<float> positions;               // 3 per vertex
    std::vector<float> normals;                 // 3 per vertex, or empty
    std::vector<std::vector<float>> texcoords;  // per set, 2 per vertex
    std::vector<float> colors;                  // 4 per vertex, or empty
    // Influences: slots per vertex of (joint within the skin, weight);
    // unused slots have weight 0. Weights need not add up to 1: the
    // converter normalises them.
    size_t influence_slots = 0;
    std::vector<uint32_t> joints;
    std::vector<float> weights;
    std::vector<uint32_t> indices;  // triangles
    std::vector<SceneMorph> morphs;
    std::vector<float> morph_weights;  // the rest weights, one per morph or empty
};

struct SceneSkin {
    std::string name;
    std::vector<int> joints;             // nodes
    std::vector<float> inverse_binds;    // 16 per joint, column-major
    int skeleton = -1;                   // the common root, or -1
};

enum class ScenePath { kTranslation, kRotation, kScale, kWeights };

struct SceneChannel {
    int node = -1;
    ScenePath path = ScenePath::kTranslation;
    bool step = false;           // held between keys instead of interpolated
    std::vector<float> times;    // seconds, increasing
    std::vector<float> values;   // 3 or 4 per key, or a weight per morph per key
};

struct SceneAnimation {
    std::string name;
    std::vector<SceneChannel> channels;
};

struct SceneMaterial {
    std::string name;
    float base_color[4] = {1, 1, 1, 1};
    // Relative to the input's folder, already resolved under its file
    // policy (texture_names.h); empty when there is none. Or the image's
    // own bytes when the file holds them (with their MIME type).
    std::string base_color_texture;
    std::string embedded_image;
    std::string embedded_mime_type;
    bool double_sided = false;
    bool blend = false;  // alpha blended
};

struct SceneModel {
    std::vector<SceneNode> nodes;
    std::vector<SceneMesh> meshes;
    std::vector<SceneSkin> skins;
    std::vector<SceneAnimation> animations;
    std::vector<SceneMaterial> materials;
    // What the summary should say about the reading ("texture 'skin.pcx'
    // not found", …), one line each, names as the file wrote them.
    std::vector<std::string> notes;
};

}  // namespace qelt_scene

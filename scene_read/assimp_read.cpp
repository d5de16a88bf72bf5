// FBX, Collada, B3D, DirectX X, SMD, MD5 and OGRE through assimp, read raw
// (its own validation refuses files real tools write) and checked here;
// faces are split into triangles here, in one pass, and corners that agree
// in every value are joined by their exact bytes, so no step is worse
// than linear in what the file holds.
#include "scene_read/read_scene.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <new>
#include <unordered_map>

#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include "files/paths.h"
#include "formats/uri.h"
#include "mesh/mesh_formats.h"
#include "scene_read/fbx_shape_curves.h"
#include "scene_read/policy_io.h"
#include "scene_read/texture_names.h"

namespace qelt_scene {

namespace {

// Corners of one face; the file's faces are split into this many
// triangles at most each, in a fan.
constexpr unsigned kMaxFaceCorners = 1u << 16;
// What is kept of assimp's message.
constexpr size_t kMaxErrorBytes = 160;
// The weights one FBX shape channel may add to a take (keys times targets).
constexpr size_t kMaxShapeWeights = size_t(1) << 24;
// Animation files read beside an MD5 model.
constexpr size_t kMaxAnimationFiles = 256;

// assimp keeps a matrix row by row and the scene wants it column by column, so row r, column c
// moves from r * 4 + c to c * 4 + r. The translation, at 3, 7 and 11 in assimp's order, ends up at
// 12, 13 and 14.
void copy_matrix(const aiMatrix4x4& m, float* column_major) {
    const float* rows = &m.a1;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            column_major[c * 4 + r] = rows[r * 4 + c];
}

// Splits the matrix into the three parts a node stores; shear has no place among them and is not
// kept. The rotation is stored as x, y, z, w, the order the animation channels use too.
void set_trs(const aiMatrix4x4& m, SceneNode& node) {
    aiVector3D scale, position;
    aiQuaternion rotation;
    m.Decompose(scale, rotation, position);
    node.translation[0] = position.x, node.translation[1] = position.y, node.translation[2] = position.z;
    node.rotation[0] = rotation.x, node.rotation[1] = rotation.y, node.rotation[2] = rotation.z;
    node.rotation[3] = rotation.w;
    node.scale[0] = scale.x, node.scale[1] = scale.y, node.scale[2] = scale.z;
}

// The state the conversion steps share for one input. The pointers are borrowed: the aiScene
// belongs to the importer, which has to outlive this object. add_nodes fills the node tables, and
// the later steps find nodes through them.
struct Reading {
    const aiScene* scene = nullptr;
    SceneModel* out = nullptr;
    const qelt_mesh::FileAccessPolicy* policy = nullptr;
    // FBX shapes rest at 0, whatever weight assimp gives a lone one.
    bool shapes_rest_at_zero = false;
    // The inverse of ai_nodes: this gives the scene index of an assimp node, the other the assimp
    // node of a scene index.
    std::map<const aiNode*, int> node_index;
    std::vector<const aiNode*> ai_nodes;  // per scene node
    // A multimap, because a file may give several nodes the same name.
    std::multimap<std::string, int> nodes_by_name;
    // Per aiMesh, the SceneMesh made of it, once per skin it is drawn with.
    std::map<std::pair<unsigned, int>, int> made;
};

// The node tree in depth-first order, without recursion (a file may nest
// nodes deeper than the stack goes); a node met twice is left out.
void add_nodes(Reading& reading, const aiNode* root) {
    // Each entry is a node still to be added and the scene index of its parent, -1 for the root.
    std::vector<std::pair<const aiNode*, int>> pending = {{root, -1}};
    while (!pending.empty()) {
        auto [node, parent] = pending.back();
        pending.pop_back();
        if (!node || reading.node_index.count(node))
            continue;
        SceneNode out;
        out.name = node->mName.C_Str();
        out.parent = parent;
        set_trs(node->mTransformation, out);
        // Taken before the push, so it is the position the node is about to get. A parent is added
        // before its children are even queued, so its index is smaller than theirs.
        int index = static_cast<int>(reading.out->nodes.size());
        reading.out->nodes.push_back(out);
        reading.ai_nodes.push_back(node);
        reading.node_index[node] = index;
        reading.nodes_by_name.emplace(out.name, index);
        // Queued from last to first, because the stack hands back the latest entry first: children
        // A, B, C are pushed as C, B, A and come out in the file's order.
        for (unsigned c = node->mNumChildren; c-- > 0;)
            pending.emplace_back(node->mChildren[c], index);
    }
}

// Gives -1 when no node has the name; when several share it, one of them is taken.
int node_named(const Reading& reading, const std::string& name) {
    auto found = reading.nodes_by_name.find(name);
    return found == reading.nodes_by_name.end() ? -1 : found->second;
}

// A face's corners as triangles: as they are for a triangle, a quad split
// along the diagonal that keeps both halves facing one way, a larger face
// as a fan.
void split_face(const aiFace& face, const aiVector3D* positions, std::vector<uint32_t>& triangles) {
    // The positions are read by the face's indexes without a check, so the caller must have
    // compared them with the vertex count first.
    const unsigned* c = face.mIndices;
    if (face.mNumIndices == 4) {
        // The two normals belong to the halves made by the diagonal from corner 0 to corner 2; ^
        // is assimp's cross product and * its dot product. For (0,0), (1,2), (0,4), (4,2) their z
        // values are 4 and -16, so the halves face opposite ways. Splitting from corner 1 to
        // corner 3 instead gives -6 and -6.
        aiVector3D a = positions[c[0]], b = positions[c[1]], d = positions[c[2]], e = positions[c[3]];
        aiVector3D n1 = (b - a) ^ (d - a), n2 = (d - a) ^ (e - a);
        if (n1 * n2 < 0) {
            triangles.insert(triangles.end(), {c[0], c[1], c[3], c[1], c[2], c[3]});
            return;
        }
    }
    // Five corners give 0 1 2, 0 2 3 and 0 3 4; a face of n corners gives n - 2 triangles.
    for (unsigned k = 1; k + 1 < face.mNumIndices; ++k)
        triangles.insert(triangles.end(), {c[0], c[k], c[k + 1]});
}

// Works in three stages: checks and splits the faces, lays out every value of a vertex as one row
// of floats, then joins equal rows and unpacks the kept ones into out. joint_of_bone gives, for
// each of the mesh's bones, its position in the skin's joint list. Returns an empty string or the
// reason the mesh was refused.
std::string convert_mesh(Reading& reading, unsigned mesh_index, const std::vector<int>& joint_of_bone,
                         SceneMesh& out) {
    const aiMesh* mesh = reading.scene->mMeshes[mesh_index];
    size_t vertices = mesh->mNumVertices;
    out.name = mesh->mName.C_Str();
    // Kept unchecked here; read_with_assimp compares it with the number of materials once all
    // meshes are made.
    out.material = static_cast<int>(mesh->mMaterialIndex);
    if (!mesh->mVertices)
        return "it has no positions";

    std::vector<uint32_t> triangles;
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
        const aiFace& face = mesh->mFaces[f];
        if (face.mNumIndices < 3)
            continue;  // points and lines
        if (face.mNumIndices > kMaxFaceCorners)
            return "a face has " + std::to_string(face.mNumIndices) + " corners (at most " +
                   std::to_string(kMaxFaceCorners) + ")";
        // The import does not ask assimp for validation, so each index is checked before
        // split_face and the rows use it as a subscript.
        for (unsigned k = 0; k < face.mNumIndices; ++k)
            if (face.mIndices[k] >= vertices)
                return "a face names a vertex past its " + std::to_string(vertices) + " vertices";
        split_face(face, mesh->mVertices, triangles);
    }

    // Influences per vertex, from each bone's list.
    std::vector<std::vector<std::pair<uint32_t, float>>> influences(mesh->mNumBones ? vertices : 0);
    for (unsigned b = 0; b < mesh->mNumBones; ++b) {
        const aiBone* bone = mesh->mBones[b];
        for (unsigned w = 0; w < bone->mNumWeights; ++w) {
            const aiVertexWeight& weight = bone->mWeights[w];
            if (weight.mVertexId >= vertices)
                return "bone '" + std::string(bone->mName.C_Str()) + "' weighs a vertex past its " +
                       std::to_string(vertices) + " vertices";
            // Weights of zero or less take no slot, and neither does NaN, which fails this
            // comparison. What is stored is the joint's place in the skin, not the bone's number
            // in this mesh.
            if (weight.mWeight > 0.0f)
                influences[weight.mVertexId].emplace_back(static_cast<uint32_t>(joint_of_bone[b]), weight.mWeight);
        }
    }
    // The longest list decides for the whole mesh: with vertices of 1, 4 and 2 influences, each
    // gets 4 slots and the unused ones are filled with joint 0 at weight 0.
    size_t slots = 0;
    for (const auto& list : influences)
        slots = std::max(slots, list.size());

    // Every value of a vertex in one row of floats.
    unsigned texcoord_sets = 0;
    // Counting stops at the first missing set, so a set after a gap is left out.
    while (texcoord_sets < AI_MAX_NUMBER_OF_TEXTURECOORDS && mesh->mTextureCoords[texcoord_sets])
        ++texcoord_sets;
    bool normals = mesh->mNormals != nullptr, colors = mesh->mColors[0] != nullptr;
    std::vector<const aiAnimMesh*> morphs;
    // A target is matched to the mesh vertex by vertex, so one with another vertex count cannot be
    // used and is skipped.
    for (unsigned a = 0; a < mesh->mNumAnimMeshes; ++a)
        if (mesh->mAnimMeshes[a] && mesh->mAnimMeshes[a]->mVertices && mesh->mAnimMeshes[a]->mNumVertices == vertices)
            morphs.push_back(mesh->mAnimMeshes[a]);
    // With normals, one texture coordinate set, no colors, 4 slots and 2 morph targets a row is 3
    // + 3 + 2 + 0 + 8 + 12 = 28 floats. This sum, the loop that fills the rows and the loop that
    // unpacks them must agree on the parts and their order.
    size_t width = 3 + (normals ? 3 : 0) + 2 * texcoord_sets + (colors ? 4 : 0) + 2 * slots + 6 * morphs.size();
    std::vector<float> rows;
    rows.reserve(vertices * width);
    for (size_t v = 0; v < vertices; ++v) {
        const aiVector3D& p = mesh->mVertices[v];
        rows.insert(rows.end(), {p.x, p.y, p.z});
        if (normals)
            rows.insert(rows.end(), {mesh->mNormals[v].x, mesh->mNormals[v].y, mesh->mNormals[v].z});
        // glTF's texture coordinates start at the image's top left.
        for (unsigned s = 0; s < texcoord_sets; ++s)
            rows.insert(rows.end(), {mesh->mTextureCoords[s][v].x, 1.0f - mesh->mTextureCoords[s][v].y});
        if (colors) {
            const aiColor4D& c = mesh->mColors[0][v];
            rows.insert(rows.end(), {c.r, c.g, c.b, c.a});
        }
        for (size_t s = 0; s < slots; ++s) {
            bool used = s < influences[v].size();
            // Joint numbers travel through the row as floats and are cast back when unpacked; a
            // float holds whole numbers exactly up to 2^24.
            float joint = used ? static_cast<float>(influences[v][s].first) : 0.0f;
            rows.insert(rows.end(), {joint, used ? influences[v][s].second : 0.0f});
        }
        for (const aiAnimMesh* morph : morphs) {
            const aiVector3D& q = morph->mVertices[v];
            // Targets are stored as offsets from the base mesh. The normal's three floats are
            // there even when the mesh or the target has no normals, as zeros, which keeps each
            // target at six floats.
            rows.insert(rows.end(), {q.x - p.x, q.y - p.y, q.z - p.z});
            aiVector3D dn = morph->mNormals && normals ? morph->mNormals[v] - mesh->mNormals[v] : aiVector3D();
            rows.insert(rows.end(), {dn.x, dn.y, dn.z});
        }
    }

    // Join vertices whose rows are the same bytes; only those the
    // triangles use are kept.
    std::unordered_map<std::string, uint32_t> seen;
    // UINT32_MAX marks a vertex that no triangle has reached yet.
    std::vector<uint32_t> remap(vertices, UINT32_MAX);
    std::vector<size_t> kept;
    size_t row_bytes = width * sizeof(float);
    for (uint32_t& index : triangles) {
        // The first use of a vertex looks its row up; later uses take the number from remap. If
        // vertices 5 and 9 have equal rows, the triangle 5, 7, 9 becomes 0, 1, 0 and kept holds 5
        // and 7. Comparing bytes means that 0.0 and -0.0 count as different.
        if (remap[index] == UINT32_MAX) {
            std::string key(reinterpret_cast<const char*>(&rows[index * width]), row_bytes);
            auto inserted = seen.emplace(std::move(key), static_cast<uint32_t>(kept.size()));
            // kept lists the source vertex behind each output vertex, so its size before the push
            // is the new vertex's index.
            if (inserted.second)
                kept.push_back(index);
            remap[index] = inserted.first->second;
        }
        index = remap[index];
    }
    out.indices = std::move(triangles);

    out.texcoords.assign(texcoord_sets, {});
    out.influence_slots = slots;
    out.morphs.resize(morphs.size());
    for (size_t t = 0; t < morphs.size(); ++t) {
        out.morphs[t].name = morphs[t]->mName.C_Str();
        // Targets need a name because FBX shape curves are matched to them by it; the second
        // unnamed target becomes "target 1" if it stands at position 1.
        if (out.morphs[t].name.empty())
            out.morphs[t].name = "target " + std::to_string(t);
        out.morph_weights.push_back(reading.shapes_rest_at_zero ? 0.0f : morphs[t]->mWeight);
    }
    // Unpacks each row in the order it was filled, with row moving past a part only when the mesh
    // has that part.
    for (size_t v : kept) {
        const float* row = &rows[v * width];
        out.positions.insert(out.positions.end(), row, row + 3);
        row += 3;
        if (normals) {
            out.normals.insert(out.normals.end(), row, row + 3);
            row += 3;
        }
        for (unsigned s = 0; s < texcoord_sets; ++s, row += 2)
            out.texcoords[s].insert(out.texcoords[s].end(), row, row + 2);
        if (colors) {
            out.colors.insert(out.colors.end(), row, row + 4);
            row += 4;
        }
        for (size_t s = 0; s < slots; ++s, row += 2) {
            out.joints.push_back(static_cast<uint32_t>(row[0]));
            out.weights.push_back(row[1]);
        }
        for (size_t t = 0; t < morphs.size(); ++t, row += 6) {
            out.morphs[t].positions.insert(out.morphs[t].positions.end(), row, row + 3);
            // The normal's offset follows the position's, hence row + 3; the step of six is the
            // same with or without normals.
            if (normals)
                out.morphs[t].normals.insert(out.morphs[t].normals.end(), row + 3, row + 6);
        }
    }
    return "";
}

// The node's meshes, with one skin over every bone they name.
std::string convert_node_meshes(Reading& reading, const aiNode* node) {
    // Goes over the node's meshes twice: first to collect the joints of one shared skin, then to
    // convert the meshes, since the skin's index is part of the key they are looked up by.
    int index = reading.node_index.at(node);
    // joints and inverse_binds grow together: entry j of the first goes with the 16 floats from j
    // * 16 of the second.
    std::vector<int> joints;
    std::vector<float> inverse_binds;
    std::map<std::string, int> joint_of_name;
    for (unsigned m = 0; m < node->mNumMeshes; ++m) {
        unsigned mesh_index = node->mMeshes[m];
        // The second loop relies on this check and uses the mesh numbers as they are.
        if (mesh_index >= reading.scene->mNumMeshes)
            return "node '" + std::string(node->mName.C_Str()) + "' draws a mesh past the meshes";
        const aiMesh* mesh = reading.scene->mMeshes[mesh_index];
        for (unsigned b = 0; b < mesh->mNumBones; ++b) {
            const aiBone* bone = mesh->mBones[b];
            std::string name = bone->mName.C_Str();
            // A bone named by several of the node's meshes gets one joint, with the offset matrix
            // of the first mesh that names it.
            if (joint_of_name.count(name))
                continue;
            int joint = node_named(reading, name);
            if (joint < 0)
                return "bone '" + name + "' has no node";
            joint_of_name[name] = static_cast<int>(joints.size());
            joints.push_back(joint);
            float matrix[16];
            copy_matrix(bone->mOffsetMatrix, matrix);
            inverse_binds.insert(inverse_binds.end(), matrix, matrix + 16);
        }
    }
    // Stays -1 for a node whose meshes have no bones.
    int skin = -1;
    if (!joints.empty()) {
        SceneSkin out;
        out.name = node->mName.C_Str();
        out.joints = joints;
        out.inverse_binds = inverse_binds;
        reading.out->skins.push_back(out);
        skin = static_cast<int>(reading.out->skins.size() - 1);
    }
    for (unsigned m = 0; m < node->mNumMeshes; ++m) {
        unsigned mesh_index = node->mMeshes[m];
        // Two nodes drawing mesh 3 without bones share the key (3, -1) and so one SceneMesh. A
        // node with bones has just made a skin of its own, so its meshes are converted anew, with
        // joint numbers that fit that skin.
        auto key = std::make_pair(mesh_index, skin);
        auto made = reading.made.find(key);
        if (made == reading.made.end()) {
            const aiMesh* mesh = reading.scene->mMeshes[mesh_index];
            std::vector<int> joint_of_bone;
            // The lookup finds each bone, because the first loop entered the names from these same
            // meshes.
            for (unsigned b = 0; b < mesh->mNumBones; ++b)
                joint_of_bone.push_back(joint_of_name.at(mesh->mBones[b]->mName.C_Str()));
            SceneMesh out;
            std::string fault = convert_mesh(reading, mesh_index, joint_of_bone, out);
            if (!fault.empty())
                return "mesh '" + std::string(mesh->mName.C_Str()) + "': " + fault;
            // A mesh of points and lines only leaves no triangles. It is neither drawn nor entered
            // in made.
            if (out.indices.empty())
                continue;
            reading.out->meshes.push_back(std::move(out));
            made = reading.made.emplace(key, static_cast<int>(reading.out->meshes.size() - 1)).first;
        }
        reading.out->nodes[static_cast<size_t>(index)].meshes.push_back(made->second);
    }
    reading.out->nodes[static_cast<size_t>(index)].skin = skin;
    return "";
}

// Adds one SceneMaterial for each of assimp's, in the same order, so that the material index a
// mesh carries stays right.
void convert_materials(Reading& reading) {
    for (unsigned m = 0; m < reading.scene->mNumMaterials; ++m) {
        const aiMaterial* material = reading.scene->mMaterials[m];
        SceneMaterial out;
        aiString name;
        if (material->Get(AI_MATKEY_NAME, name) == AI_SUCCESS)
            out.name = name.C_Str();
        aiColor4D color(1, 1, 1, 1);
        // The diffuse color is asked for only when there is no base color, and white stays when
        // both are missing. The color's own alpha is not used; transparency comes from the opacity
        // below.
        if (material->Get(AI_MATKEY_BASE_COLOR, color) == AI_SUCCESS ||
            material->Get(AI_MATKEY_COLOR_DIFFUSE, color) == AI_SUCCESS) {
            out.base_color[0] = color.r, out.base_color[1] = color.g, out.base_color[2] = color.b;
        }
        float opacity = 1.0f;
        // Only a value from 0 up to, but not including, 1 turns blending on; with anything else
        // the alpha is left as it was.
        if (material->Get(AI_MATKEY_OPACITY, opacity) == AI_SUCCESS && opacity >= 0.0f && opacity < 1.0f) {
            out.base_color[3] = opacity;
            out.blend = true;
        }
        int two_sided = 0;
        out.double_sided = material->Get(AI_MATKEY_TWOSIDED, two_sided) == AI_SUCCESS && two_sided != 0;
        aiString path;
        // The same preference as for the colors, first the base color and then the diffuse
        // texture.
        if (material->GetTexture(aiTextureType_BASE_COLOR, 0, &path) != AI_SUCCESS &&
            material->GetTexture(aiTextureType_DIFFUSE, 0, &path) != AI_SUCCESS)
            path.Clear();
        std::string written = path.C_Str();
        if (!written.empty()) {
            const aiTexture* held = reading.scene->GetEmbeddedTexture(written.c_str());
            // In assimp a height of 0 means that the texture is still a compressed image file, and
            // the width is then its size in bytes. Textures held as plain pixels are not taken.
            if (held && held->mHeight == 0 && held->pcData && held->mWidth > 0) {
                std::string hint = held->achFormatHint;
                out.embedded_mime_type = hint == "png"                     ? "image/png"
                                         : hint == "jpg" || hint == "jpeg" ? "image/jpeg"
                                                                           : "";
                if (!out.embedded_mime_type.empty())
                    out.embedded_image.assign(reinterpret_cast<const char*>(held->pcData), held->mWidth);
            }
            // An embedded image wins. Without a usable one, such as when the format hint is
            // neither PNG nor JPEG, the written name is looked up as a file under the policy.
            if (out.embedded_image.empty())
                out.base_color_texture = resolve_texture(*reading.policy, written);
            if (out.embedded_image.empty() && out.base_color_texture.empty())
                reading.out->notes.push_back("texture '" + written + "' not found");
        }
        reading.out->materials.push_back(out);
    }
}

void add_channel(SceneAnimation& animation, int node, ScenePath path, double ticks, const std::vector<double>& times,
                 std::vector<float> values) {
    // A channel without keys is not added, so callers need not check for one.
    if (times.empty())
        return;
    SceneChannel channel;
    channel.node = node;
    channel.path = path;
    // ticks is the number of ticks per second, so a key at tick 50 with 25 ticks lands at 2
    // seconds. The division is done in double and narrowed afterwards.
    for (double t : times)
        channel.times.push_back(static_cast<float>(t / ticks));
    channel.values = std::move(values);
    animation.channels.push_back(std::move(channel));
}

// One assimp channel holds separate position, rotation and scaling keys, each with its own times,
// so it becomes up to three scene channels.
void convert_node_channels(Reading& reading, const aiAnimation* animation, double ticks, SceneAnimation& out) {
    for (unsigned c = 0; c < animation->mNumChannels; ++c) {
        const aiNodeAnim* channel = animation->mChannels[c];
        // Found by name and not by pointer, since the animation may come from another file whose
        // nodes are not in node_index. A channel for a node the model lacks is skipped.
        int node = node_named(reading, channel->mNodeName.C_Str());
        if (node < 0)
            continue;
        std::vector<double> times;
        std::vector<float> values;
        for (unsigned k = 0; k < channel->mNumPositionKeys; ++k) {
            times.push_back(channel->mPositionKeys[k].mTime);
            const aiVector3D& v = channel->mPositionKeys[k].mValue;
            values.insert(values.end(), {v.x, v.y, v.z});
        }
        add_channel(out, node, ScenePath::kTranslation, ticks, times, values);
        // add_channel was handed copies, so both lists can be emptied and used again for the next
        // kind of key.
        times.clear(), values.clear();
        for (unsigned k = 0; k < channel->mNumRotationKeys; ++k) {
            times.push_back(channel->mRotationKeys[k].mTime);
            const aiQuaternion& q = channel->mRotationKeys[k].mValue;
            values.insert(values.end(), {q.x, q.y, q.z, q.w});
        }
        add_channel(out, node, ScenePath::kRotation, ticks, times, values);
        times.clear(), values.clear();
        for (unsigned k = 0; k < channel->mNumScalingKeys; ++k) {
            times.push_back(channel->mScalingKeys[k].mTime);
            const aiVector3D& v = channel->mScalingKeys[k].mValue;
            values.insert(values.end(), {v.x, v.y, v.z});
        }
        add_channel(out, node, ScenePath::kScale, ticks, times, values);
    }
}

// Morph target weights, on the node that draws the mesh named.
void convert_morph_channels(Reading& reading, const aiAnimation* animation, double ticks, SceneAnimation& out) {
    for (unsigned c = 0; c < animation->mNumMorphMeshChannels; ++c) {
        const aiMeshMorphAnim* channel = animation->mMorphMeshChannels[c];
        std::string name = channel->mName.C_Str();
        int node = -1;
        size_t targets = 0;
        // The name may be the mesh's or the node's, and the first node that fits is taken. The
        // break leaves only the inner loop; the test on node ends the outer one.
        for (size_t n = 0; n < reading.out->nodes.size() && node < 0; ++n)
            for (int m : reading.out->nodes[n].meshes)
                if (reading.out->meshes[static_cast<size_t>(m)].name == name || reading.out->nodes[n].name == name) {
                    node = static_cast<int>(n);
                    targets = reading.out->meshes[static_cast<size_t>(m)].morphs.size();
                    break;
                }
        if (node < 0 || targets == 0)
            continue;
        std::vector<double> times;
        std::vector<float> values;
        for (unsigned k = 0; k < channel->mNumKeys; ++k) {
            const aiMeshMorphKey& key = channel->mKeys[k];
            times.push_back(key.mTime);
            // Each key writes a weight for every target, as the channel's values are read in
            // blocks of that size. With 3 targets, a key that names only target 1 at 0.5 gives 0,
            // 0.5, 0.
            std::vector<float> weights(targets, 0.0f);
            // Target numbers past the mesh's targets are ignored.
            for (unsigned i = 0; i < key.mNumValuesAndWeights; ++i)
                if (key.mValues[i] < targets)
                    weights[key.mValues[i]] = static_cast<float>(key.mWeights[i]);
            values.insert(values.end(), weights.begin(), weights.end());
        }
        add_channel(out, node, ScenePath::kWeights, ticks, times, values);
    }
}

// The animations of source (the file's own scene, or an animation file
// beside it), on the file's nodes by their names; unnamed ones take
// fallback_name.
void convert_animations(Reading& reading, const aiScene* source, const std::string& fallback_name) {
    for (unsigned a = 0; a < source->mNumAnimations; ++a) {
        const aiAnimation* animation = source->mAnimations[a];
        SceneAnimation out;
        out.name = animation->mName.C_Str();
        // A lone unnamed animation takes the fallback as it is; with two of them, "walk" gives
        // "walk 0" and "walk 1".
        if (out.name.empty())
            out.name = source->mNumAnimations == 1 ? fallback_name : fallback_name + " " + std::to_string(a);
        // A file that gives no rate is read at 25 ticks per second.
        double ticks = animation->mTicksPerSecond > 0 ? animation->mTicksPerSecond : 25.0;
        convert_node_channels(reading, animation, ticks, out);
        convert_morph_channels(reading, animation, ticks, out);
        // An animation with no channel on the model's nodes is dropped.
        if (!out.channels.empty())
            reading.out->animations.push_back(std::move(out));
    }
}

// A curve's value at time t: held before its first key and after its
// last, linear between.
float weight_at(const FbxShapeCurve& curve, float t) {
    // The curve needs at least one key and its times in ascending order. upper_bound finds the
    // first key after t, so a t exactly on a key starts the span at that key and gets its weight.
    // With weight 0 at 1 s and 1 at 3 s, t = 1.5 gives 0 + 1 * (0.5 / 2) = 0.25.
    auto next = std::upper_bound(curve.times.begin(), curve.times.end(), t);
    if (next == curve.times.begin())
        return curve.weights.front();
    if (next == curve.times.end())
        return curve.weights.back();
    size_t k = static_cast<size_t>(next - curve.times.begin());
    float t0 = curve.times[k - 1], t1 = curve.times[k];
    float w0 = curve.weights[k - 1], w1 = curve.weights[k];
    // The comparison keeps the division away from a span of zero length.
    return t1 > t0 ? w0 + (w1 - w0) * ((t - t0) / (t1 - t0)) : w1;
}

// The channels of one take on one node's morph targets, matched by name
// (assimp names an FBX morph target after its BlendShapeChannel), as one
// weights channel keyed wherever any of them is; targets without a curve
// rest at their rest weight. Returns false when it would be too large.
bool add_shape_channel(const SceneModel& scene, int node, const std::vector<const FbxShapeCurve*>& curves,
                       SceneAnimation& animation) {
    // Needs a node with at least one mesh, and looks only at the first, just as drives does in
    // add_fbx_shape_takes.
    const SceneMesh& mesh = scene.meshes[static_cast<size_t>(scene.nodes[static_cast<size_t>(node)].meshes[0])];
    // One curve per target: the first that matches by name is kept and later ones are passed over.
    std::vector<const FbxShapeCurve*> of_target(mesh.morphs.size(), nullptr);
    for (const FbxShapeCurve* curve : curves)
        for (size_t t = 0; t < mesh.morphs.size(); ++t)
            if (mesh.morphs[t].name == curve->channel && !of_target[t])
                of_target[t] = curve;
    std::vector<float> times;
    for (const FbxShapeCurve* curve : of_target)
        if (curve)
            times.insert(times.end(), curve->times.begin(), curve->times.end());
    // Times of all the curves become one sorted list without repeats: keys at 0, 1 and at 0.5, 1
    // give 0, 0.5, 1. Each curve is then sampled at all of them.
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    if (times.empty())
        return true;
    // Dividing the limit avoids a product that could overflow. The divisor is not zero, since
    // there are times only if a target matched a curve. With 64 targets the limit is 2^24 / 64 =
    // 262144 keys.
    if (times.size() > kMaxShapeWeights / mesh.morphs.size())
        return false;
    SceneChannel channel;
    channel.node = node;
    channel.path = ScenePath::kWeights;
    channel.times = times;
    channel.values.reserve(times.size() * mesh.morphs.size());
    // Values run key by key with all targets inside each key, the same layout
    // convert_morph_channels writes.
    for (float t : times)
        for (size_t m = 0; m < mesh.morphs.size(); ++m)
            channel.values.push_back(of_target[m]   ? weight_at(*of_target[m], t)
                                     : m < mesh.morph_weights.size() ? mesh.morph_weights[m]
                                                                     : 0.0f);
    animation.channels.push_back(std::move(channel));
    return true;
}

// FBX shape curves (fbx_shape_curves.h) as weights channels, on the nodes
// drawing the morph targets they drive: the node of the curve's model
// when it has them, else any node that does. A take assimp kept gets them
// beside its node channels; another becomes an animation of its own.
void add_fbx_shape_takes(Reading& reading, const std::vector<FbxShapeTake>& takes) {
    SceneModel& scene = *reading.out;
    for (const FbxShapeTake& take : takes) {
        // The curves are grouped by node because a node gets a single weights channel for all its
        // targets. The pointers lead into takes, which is not changed here.
        std::map<int, std::vector<const FbxShapeCurve*>> per_node;
        for (const FbxShapeCurve& curve : take.curves) {
            auto drives = [&](size_t n) {
                if (scene.nodes[n].meshes.empty())
                    return false;
                const SceneMesh& mesh = scene.meshes[static_cast<size_t>(scene.nodes[n].meshes[0])];
                return std::any_of(mesh.morphs.begin(), mesh.morphs.end(),
                                   [&](const SceneMorph& m) { return m.name == curve.channel; });
            };
            int node = -1;
            // The first search wants both the right name and the target; the second, run only if
            // that failed, settles for the target. A curve that no node can take is left out.
            for (size_t n = 0; n < scene.nodes.size() && node < 0; ++n)
                if (scene.nodes[n].name == curve.model && drives(n))
                    node = static_cast<int>(n);
            for (size_t n = 0; n < scene.nodes.size() && node < 0; ++n)
                if (drives(n))
                    node = static_cast<int>(n);
            if (node >= 0)
                per_node[node].push_back(&curve);
        }
        if (per_node.empty())
            continue;
        auto animation = std::find_if(scene.animations.begin(), scene.animations.end(),
                                      [&](const SceneAnimation& a) { return a.name == take.name; });
        if (animation == scene.animations.end()) {
            scene.animations.push_back(SceneAnimation());
            scene.animations.back().name = take.name;
            // Adding to the vector may move its elements, so the iterator is taken again after the
            // push.
            animation = scene.animations.end() - 1;
        }
        for (const auto& entry : per_node) {
            int node = entry.first;
            // A weights channel already on this node is kept, and the curves are not added beside
            // it.
            bool has_weights = std::any_of(animation->channels.begin(), animation->channels.end(),
                                           [&](const SceneChannel& c) {
                                               return c.node == node && c.path == ScenePath::kWeights;
                                           });
            if (!has_weights && !add_shape_channel(scene, node, entry.second, *animation))
                scene.notes.push_back("shape key animation of take '" + take.name + "' too large; left out");
        }
        // An animation just created stays empty if its only channels were too large, and is then
        // removed. The iterator is not used after this.
        if (animation->channels.empty())
            scene.animations.erase(animation);
    }
}

// An MD5 model's animations are files of their own beside it: assimp
// reads the one named as the model; every other .md5anim of the folder is
// read here, under the same policy, and played on the model's joints.
void add_md5_animations(Reading& reading, const std::string& path, qelt_mesh::FileReads& reads) {
    std::string folder = qelt_mesh::directory_of(path);
    // The lower-case name of the animation assimp reads by itself, guard.md5anim for
    // guard.md5mesh; it is left out below so that it is not added twice.
    std::string own = qelt_mesh::ascii_lower(qelt_mesh::format_stem(qelt_mesh::file_name_of(path))) + ".md5anim";
    std::vector<std::string> names;
    std::error_code error;
    // With an error code in place of exceptions, a folder that cannot be listed simply gives no
    // names. end is a default iterator, which marks the end of any listing.
    std::filesystem::directory_iterator entries(reading.policy->input_folder, error), end;
    for (; !error && entries != end && names.size() < kMaxAnimationFiles; entries.increment(error)) {
        std::string name = entries->path().filename().string();
        std::string low = qelt_mesh::ascii_lower(name);
        // The suffix is 8 characters long, and asking for more than 8 leaves out a file called
        // just ".md5anim".
        if (low.size() > 8 && low.compare(low.size() - 8, 8, ".md5anim") == 0 && low != own)
            names.push_back(name);
    }
    // A folder is listed in no fixed order; sorting gives the animations the same order on each
    // run.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        if (qelt_mesh::check_path_reason(*reading.policy, name) != nullptr)
            continue;
        std::string anim = folder.empty() || folder == "." ? name : folder + "/" + name;
        // A new importer for each file: its scene is freed at the end of the round, which is fine
        // because convert_animations copies what it keeps.
        Assimp::Importer importer;
        importer.SetIOHandler(make_policy_io(anim, reads, reading.out->notes));
        importer.SetPropertyBool(AI_CONFIG_IMPORT_NO_SKELETON_MESHES, true);
        const aiScene* scene = importer.ReadFile(anim, 0);
        // An animation that cannot be read costs a note, not the model. The note takes the
        // message's first line, at most 160 bytes of it.
        if (!scene) {
            std::string why = importer.GetErrorString();
            reading.out->notes.push_back("animation '" + name + "' not read: " +
                                         why.substr(0, std::min(why.find('\n'), kMaxErrorBytes)));
            continue;
        }
        // Dropping the 8 characters of the suffix makes walk.md5anim the fallback name "walk".
        convert_animations(reading, scene, name.substr(0, name.size() - 8));
    }
}

}  // namespace

// Reads the file with assimp and converts the result step by step into scene, returning an empty
// string or a fault. On a fault, scene may already hold part of the model.
std::string read_with_assimp(const std::string& path, qelt_mesh::MeshFormat format, qelt_mesh::FileReads& reads,
                             SceneModel& scene) {
    // assimp reads no shape key animation from FBX: its curves are read
    // here first, and the file's bytes let go before assimp reads it again.
    std::vector<FbxShapeTake> shape_takes;
    if (format == qelt_mesh::MeshFormat::kFbx) {
        std::string bytes, fault;
        // A failure to read is passed over here, since assimp opens the same path next and its
        // failure is the one reported.
        if (qelt_mesh::read_input(path, qelt_mesh::kDefaultMaxInputBytes, bytes).empty())
            shape_takes = read_fbx_shape_curves(bytes, fault);
        if (!fault.empty())
            scene.notes.push_back("shape key animation not read: " + fault);
    }
    // Owns the aiScene that Reading points into, so it has to live until the last conversion step
    // is done.
    Assimp::Importer importer;
    // The importer takes ownership of the handler and deletes it.
    importer.SetIOHandler(make_policy_io(path, reads, scene.notes));
    // Pivots folded into their nodes, not helper nodes of their own.
    importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, false);
    // A file with bones but no mesh gets no stand-in mesh of bones.
    importer.SetPropertyBool(AI_CONFIG_IMPORT_NO_SKELETON_MESHES, true);
    // Applying the file's unit scale is the only step asked of assimp. Triangles, joined vertices
    // and index checks are left to convert_mesh.
    const aiScene* read = importer.ReadFile(path, aiProcess_GlobalScale);
    if (!read || !read->mRootNode) {
        // assimp's words may quote the rest of the file: its first line, cut
        // short.
        std::string error = importer.GetErrorString();
        error = error.substr(0, error.find('\n'));
        // It catches running out of memory and says so in words: the
        // reader's own status tells it.
        if (error == "std::bad_alloc")
            throw std::bad_alloc();
        // The caller names the input; assimp's words name it by its path.
        for (size_t at; !path.empty() && (at = error.find(path)) != std::string::npos;)
            error.replace(at, path.size(), qelt_mesh::file_name_of(path));
        // Cut only after the path has been replaced, so that no half of a path is left at the end.
        if (error.size() > kMaxErrorBytes)
            error = error.substr(0, kMaxErrorBytes) + "...";
        return error.empty() ? "not a file this format's reader can read" : "cannot be read: " + error;
    }
    Reading reading;
    reading.scene = read;
    reading.out = &scene;
    reading.policy = reads.policy;
    reading.shapes_rest_at_zero = format == qelt_mesh::MeshFormat::kFbx;
    // Nodes come first, because skins, meshes and animations all look them up. Materials can be
    // converted at any point before the check on the meshes' material numbers.
    add_nodes(reading, read->mRootNode);
    convert_materials(reading);
    for (const aiNode* node : reading.ai_nodes) {
        std::string fault = convert_node_meshes(reading, node);
        if (!fault.empty())
            return fault;
    }
    for (const SceneMesh& mesh : scene.meshes)
        if (mesh.material >= static_cast<int>(scene.materials.size()))
            return "mesh '" + mesh.name + "' names a material past the file's materials";
    // Runs after the meshes are made, since morph channels are placed by the meshes each node
    // draws.
    convert_animations(reading, read, qelt_mesh::format_stem(qelt_mesh::file_name_of(path)));
    // Has to follow convert_animations, because a take joins the animation that already has its
    // name.
    add_fbx_shape_takes(reading, shape_takes);
    if (format == qelt_mesh::MeshFormat::kMd5)
        add_md5_animations(reading, path, reads);
    return "";
}

}  // namespace qelt_scene

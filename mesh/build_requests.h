// From a mesh model to the tool's requests and back: which parts go into a
// request, the attributes it carries and their weights, the limits, each
// level's target, and the level's triangles mapped back onto the parts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "mesh/mesh_model.h"
#include "protocol/lod_format.h"

namespace qelt_mesh {

// Where a request vertex comes from.
struct SourceVertex {
    uint32_t part = 0;    // into MeshModel::parts
    uint32_t vertex = 0;  // into that part's vertices
};

// One request: parts simplified together, so that the simplifier sees the
// whole surface and keeps the seams between them.
struct MeshRequest {
    std::string label;        // how messages name it
    std::vector<size_t> parts;  // into MeshModel::parts
    // Per request vertex. A part's vertices come in their own order and
    // only those its triangles use.
    std::vector<SourceVertex> sources;
    // Everything the tool needs except the target, which each level sets.
    qelt::LodRequest request;
    // How many times the file draws it: the most nodes that draw one of
    // its meshes, at least 1.
    size_t instances = 1;
    // Longest side of the positions' bounding box, in the file's units:
    // the scale of the tool's relative error.
    float extent = 0.0f;
    // Hard edges welded (see weld_vertices): per request vertex, the part's
    // vertices it stands for are alternate_vertices[alternate_start[v] ..
    // alternate_start[v + 1]), their normals 3 floats each in
    // alternate_normals. Empty when no weld joined vertices of different
    // normals.
    std::vector<uint32_t> alternate_start;
    std::vector<uint32_t> alternate_vertices;
    std::vector<float> alternate_normals;
};

// How much each vertex attribute counts against the simplifier's error, as
// the tool's attribute weights. Each default brings the attribute's usual
// range to about 1, the size of the box the tool scales positions into:
// unit normals span 2 per component, texture coordinates and joint weights
// span 1. 0 leaves the attribute out of the request. Joint weights are
// left out by default: counted, they spend the error budget on where one
// joint's influence gives way to the next, and levels strayed further from
// the surface (bench/lod_quality.cpp: mean deviation a fifth to a third
// higher at weight 1 than at 0 on a 24-joint rig). Normals are left out by
// default too: on the quality corpus (scripts/quality.sh) weight 0 gave
// levels closer to the source, surface and render alike, than 0.5.
struct AttributeWeights {
    float normal = 0.0f;
    float uv = 1.0f;
    float skin = 0.0f;
};

// Which meshes are simplified together.
enum class GroupBy {
    kSkin,  // meshes drawn with one skin deform together: one request
    kMesh,  // a request per mesh
};

struct RequestSettings {
    AttributeWeights weights;
    uint32_t options = 0;  // the tool's option bits
    float target_error = 1.0f;
    GroupBy group = GroupBy::kSkin;
    // Weld the corners of hard edges when normals are not weighed (see
    // weld_vertices): on the quality corpus it let flat-shaded models reach
    // their targets and brought most levels closer to the source, at the
    // cost of dark bands where a level's triangle spans a crease that no
    // source normal suits (the pirate's belt at 25 % and 10 %).
    bool weld_hard_edges = true;
};

// Builds the requests of model: its triangle parts grouped as settings say,
// each part's vertices welded (see weld.h). Checks
// each against the tool's limits and checks before anything is sent.
// Returns an empty string, or the fault naming the mesh ("the mesh has
// 1000001 vertices, more than the limit of 1000000").
std::string build_requests(const MeshModel& model, const RequestSettings& settings,
                           std::vector<MeshRequest>& requests);

// One level of the chain: a share of the source triangles, or a count.
struct LevelTarget {
    bool is_ratio = true;
    double ratio = 0.0;
    size_t triangles = 0;
    std::string text;  // as given, for the summary
};

// A request's share of a level, as an index count: at least one triangle,
// at most all. A count is shared between
// requests by their size.
uint32_t target_index_count(const LevelTarget& level, const MeshRequest& request, size_t total_triangles);

// Adds the triangles the tool returned for request to the parts they came
// from, each corner of a welded hard edge as the vertex whose normal suits
// the triangle. A request vertex stands for vertices of one part only (welding
// stays within a part), so a triangle goes to the part of its first
// corner; one whose corners are not all of that part is left out rather
// than pointing into another part's vertices (the tool only moves a vertex
// along the edges of its own triangles, and coincident vertices of two
// parts along their shared seam, so it does not make such triangles).
void add_level_triangles(const MeshRequest& request, const std::vector<uint32_t>& indices, PartIndices& level);

}  // namespace qelt_mesh

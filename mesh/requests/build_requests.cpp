#include "mesh/requests/build_requests.h"

#include "mesh/union_find.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "mesh/requests/skin_channels.h"
#include "mesh/requests/weld.h"
#include "protocol/lod_client.h"
#include "protocol/update_format.h"

namespace qelt_mesh {

namespace {

// The most request attributes skinning may add; past this, light joints
// share channels (see skin_channels).
constexpr size_t kMaxSkinChannels = 16;

// Which attributes a request carries, in this order: normal, texture
// coordinate sets, skin channels; or, when none, one constant attribute.
struct AttributeLayout {
    bool normal = false;
    size_t texcoord_sets = 0;
    size_t skin_channels = 0;
    std::vector<float> skin_values;  // skin_channels per request vertex
    bool constant = false;
};

// Parts that go into one request, and how messages name them.
struct PartGroup {
    std::vector<size_t> parts;
    std::string label;
    bool several_meshes = false;
};

// The parts of each mesh go together; by skin, so do the meshes that one
// skin draws (and, through them, every skin that draws one of them).
// Groups keep the file's order of their first part.
std::vector<PartGroup> group_parts(const MeshModel& model, GroupBy by) {
    size_t meshes = model.mesh_labels.size();
    std::vector<size_t> parent(meshes);
    for (size_t m = 0; m < meshes; ++m)
        parent[m] = m;
    if (by == GroupBy::kSkin) {
        std::vector<size_t> first_mesh_of_skin;
        for (size_t m = 0; m < model.mesh_skins.size() && m < meshes; ++m) {
            for (size_t skin : model.mesh_skins[m]) {
                if (skin >= first_mesh_of_skin.size())
                    first_mesh_of_skin.resize(skin + 1, SIZE_MAX);
                if (first_mesh_of_skin[skin] == SIZE_MAX)
                    first_mesh_of_skin[skin] = m;
                join_sets(parent, first_mesh_of_skin[skin], m);
            }
        }
    }
    std::vector<PartGroup> groups;
    std::vector<size_t> group_of_root(meshes, SIZE_MAX);
    std::vector<size_t> last_mesh(meshes, SIZE_MAX);
    for (size_t p = 0; p < model.parts.size(); ++p) {
        size_t mesh = model.parts[p].mesh;
        size_t root = find_root(parent, mesh);
        if (group_of_root[root] == SIZE_MAX) {
            group_of_root[root] = groups.size();
            groups.emplace_back();
        }
        PartGroup& group = groups[group_of_root[root]];
        if (last_mesh[group_of_root[root]] != mesh) {
            if (!group.parts.empty()) {
                group.several_meshes = true;
                group.label += ", ";
            }
            group.label += model.mesh_labels[mesh];
            last_mesh[group_of_root[root]] = mesh;
        }
        group.parts.push_back(p);
    }
    for (PartGroup& group : groups) {
        if (group.several_meshes)
            group.label = "the meshes of one skin (" + group.label + ")";
    }
    return groups;
}

std::string limit_fault(const std::string& label, size_t triangles, size_t vertices) {
    const size_t max_triangles = qelt::kMaxIndexCount / 3;
    if (triangles == 0)
        return label + " has no triangles";
    if (triangles > max_triangles)
        return label + " has " + std::to_string(triangles) + " triangles, more than the limit of " +
               std::to_string(max_triangles);
    if (vertices > qelt::kMaxVertexCount)
        return label + " has " + std::to_string(vertices) + " vertices, more than the limit of " +
               std::to_string(qelt::kMaxVertexCount);
    if (vertices < qelt::kMinVertexCount)
        return label + " has fewer than " + std::to_string(qelt::kMinVertexCount) + " vertices";
    return "";
}

// Lays the request's vertices out part after part, and its triangles (each
// part's corners, welded) over them.
void add_geometry(const MeshModel& model, const std::vector<std::vector<uint32_t>>& corners,
                  const std::vector<std::vector<uint32_t>>& used, MeshRequest& out) {
    qelt::LodRequest& request = out.request;
    for (size_t g = 0; g < out.parts.size(); ++g) {
        const MeshPart& part = model.parts[out.parts[g]];
        uint32_t first = static_cast<uint32_t>(out.sources.size());
        for (uint32_t vertex : used[g]) {
            request.positions.insert(request.positions.end(), &part.positions[3 * vertex],
                                     &part.positions[3 * vertex] + 3);
            out.sources.push_back(SourceVertex{static_cast<uint32_t>(out.parts[g]), vertex});
        }
        for (uint32_t vertex : corners[g]) {
            size_t rank = static_cast<size_t>(std::lower_bound(used[g].begin(), used[g].end(), vertex) -
                                              used[g].begin());
            request.indices.push_back(first + static_cast<uint32_t>(rank));
        }
    }
}

// Protects the request vertices at a position where crossing seams would
// join what must stay apart: two of the request's parts or regions (two
// materials, or two meshes: a triangle would have corners in both), or
// two sides facing away from each other (a double-sided card's layers,
// which would then share corners and shade black).
void add_vertex_flags(const MeshModel& model, MeshRequest& out) {
    const std::vector<float>& positions = out.request.positions;
    size_t count = out.sources.size();
    out.vertex_flags.assign(count, qelt::kVertexFree);
    std::vector<uint32_t> order(count);
    for (uint32_t v = 0; v < count; ++v)
        order[v] = v;
    auto less = [&](uint32_t a, uint32_t b) {
        return std::memcmp(&positions[3 * size_t(a)], &positions[3 * size_t(b)], 3 * sizeof(float)) < 0;
    };
    std::sort(order.begin(), order.end(), less);
    std::vector<float> sides = facing_sums(positions, out.request.indices);
    auto region = [&](uint32_t v) {
        const MeshPart& part = model.parts[out.sources[v].part];
        return part.regions.empty() ? 0u : part.regions[out.sources[v].vertex];
    };
    for (size_t begin = 0, end = 0; begin < count; begin = end) {
        end = begin + 1;
        while (end < count && !less(order[begin], order[end]))
            ++end;
        // Many corners at one point (a fan, or a degenerate file) are
        // protected without comparing every pair.
        bool apart = end - begin > 32;
        for (size_t i = begin; i < end && !apart; ++i) {
            for (size_t k = i + 1; k < end && !apart; ++k) {
                uint32_t a = order[i], b = order[k];
                apart = out.sources[a].part != out.sources[b].part || region(a) != region(b) ||
                        faces_apart(sides, a, b);
            }
        }
        for (size_t k = begin; apart && k < end; ++k)
            out.vertex_flags[order[k]] = qelt::kVertexProtected;
    }
}

// Records, per request vertex, the vertices a hard-edge weld joined into
// it (welded: per part, each vertex's weld), when any of them differ in
// normal; otherwise leaves the request without alternates.
void add_alternates(const MeshModel& model, const std::vector<std::vector<uint32_t>>& welded,
                    const std::vector<std::vector<uint32_t>>& used, MeshRequest& out) {
    bool differ = false;
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> members(out.parts.size());
    for (size_t g = 0; g < out.parts.size(); ++g) {
        const MeshPart& part = model.parts[out.parts[g]];
        if (part.normals.empty())
            continue;
        for (uint32_t v = 0; v < welded[g].size(); ++v) {
            uint32_t into = welded[g][v];
            members[g].emplace_back(into, v);
            differ = differ || (into != v && std::memcmp(&part.normals[3 * v], &part.normals[3 * into],
                                                         3 * sizeof(float)) != 0);
        }
        std::sort(members[g].begin(), members[g].end());
    }
    if (!differ)
        return;
    out.alternate_start.push_back(0);
    for (size_t g = 0; g < out.parts.size(); ++g) {
        const MeshPart& part = model.parts[out.parts[g]];
        size_t m = 0;
        for (uint32_t vertex : used[g]) {
            while (m < members[g].size() && members[g][m].first < vertex)
                ++m;
            for (; m < members[g].size() && members[g][m].first == vertex; ++m) {
                uint32_t v = members[g][m].second;
                out.alternate_vertices.push_back(v);
                out.alternate_normals.insert(out.alternate_normals.end(), &part.normals[3 * v],
                                             &part.normals[3 * v] + 3);
            }
            out.alternate_start.push_back(static_cast<uint32_t>(out.alternate_vertices.size()));
        }
    }
}

// Picks the attributes within the tool's budget: normals first, then as
// many texture coordinate sets as fit, then skin channels, ranked over the
// whole request.
AttributeLayout choose_attributes(const MeshModel& model, const MeshRequest& out,
                                  const std::vector<std::vector<uint32_t>>& used, const AttributeWeights& weights) {
    AttributeLayout layout;
    bool use_skin = false;
    size_t skin_slots = 0;
    for (size_t p : out.parts) {
        const MeshPart& part = model.parts[p];
        layout.normal = layout.normal || (!part.normals.empty() && weights.normal > 0.0f);
        use_skin = use_skin || (part.skin.slots > 0 && weights.skin > 0.0f);
        if (weights.uv > 0.0f)
            layout.texcoord_sets = std::max(layout.texcoord_sets, part.texcoords.size());
        skin_slots = std::max(skin_slots, part.skin.slots);
    }
    size_t budget = qelt::kMaxAttributeCount - (layout.normal ? 3 : 0);
    layout.texcoord_sets = std::min(layout.texcoord_sets, budget / 2);
    budget -= 2 * layout.texcoord_sets;

    if (use_skin) {
        SkinInfluences skin;
        skin.slots = skin_slots;
        for (size_t g = 0; g < out.parts.size(); ++g) {
            const SkinInfluences& own = model.parts[out.parts[g]].skin;
            for (uint32_t vertex : used[g]) {
                for (size_t k = 0; k < skin.slots; ++k) {
                    bool has = k < own.slots;
                    skin.joints.push_back(has ? own.joints[vertex * own.slots + k] : 0);
                    skin.weights.push_back(has ? own.weights[vertex * own.slots + k] : 0.0f);
                }
            }
        }
        layout.skin_values = skin_channels(skin, std::min(budget, kMaxSkinChannels), layout.skin_channels);
    }
    // The tool needs one attribute with a weight above 0; a constant one
    // adds no error, so the simplification goes by geometry alone.
    layout.constant = !layout.normal && layout.texcoord_sets == 0 && layout.skin_channels == 0;
    return layout;
}

void add_attributes(const MeshModel& model, const std::vector<std::vector<uint32_t>>& used,
                    const AttributeLayout& layout, const AttributeWeights& weights, MeshRequest& out) {
    qelt::LodRequest& request = out.request;
    out.normal_attribute = layout.normal;
    out.texcoord_sets = layout.texcoord_sets;
    if (layout.normal)
        request.attribute_weights.insert(request.attribute_weights.end(), 3, weights.normal);
    request.attribute_weights.insert(request.attribute_weights.end(), 2 * layout.texcoord_sets, weights.uv);
    request.attribute_weights.insert(request.attribute_weights.end(), layout.skin_channels, weights.skin);
    if (layout.constant)
        request.attribute_weights.push_back(1.0f);

    request.attributes.reserve(out.sources.size() * request.attribute_weights.size());
    size_t row = 0;
    for (size_t g = 0; g < out.parts.size(); ++g) {
        const MeshPart& part = model.parts[out.parts[g]];
        for (uint32_t vertex : used[g]) {
            if (layout.normal) {
                for (size_t axis = 0; axis < 3; ++axis)
                    request.attributes.push_back(part.normals.empty() ? 0.0f : part.normals[3 * vertex + axis]);
            }
            for (size_t set = 0; set < layout.texcoord_sets; ++set) {
                for (size_t axis = 0; axis < 2; ++axis)
                    request.attributes.push_back(set < part.texcoords.size() ? part.texcoords[set][2 * vertex + axis]
                                                                             : 0.0f);
            }
            for (size_t c = 0; c < layout.skin_channels; ++c)
                request.attributes.push_back(layout.skin_values[row * layout.skin_channels + c]);
            if (layout.constant)
                request.attributes.push_back(0.0f);
            ++row;
        }
    }
}

// A vertex welded from corners of several normals (a hard edge) counts the
// mean of their normals when normals are weighed: the crease's bisector,
// which its neighbours' normals blend into, so that the weight keeps the
// shading around the edge rather than the edge itself (levels pick each
// corner's own normal by its triangle, see add_alternates).
void blend_welded_normals(MeshRequest& out) {
    if (!out.normal_attribute || out.alternate_start.empty())
        return;
    std::vector<float>& attributes = out.request.attributes;
    size_t stride = out.request.attribute_weights.size();
    for (size_t v = 0; v + 1 < out.alternate_start.size(); ++v) {
        uint32_t first = out.alternate_start[v], last = out.alternate_start[v + 1];
        if (last - first < 2)
            continue;
        float sum[3] = {0.0f, 0.0f, 0.0f};
        for (uint32_t a = first; a < last; ++a)
            for (size_t k = 0; k < 3; ++k)
                sum[k] += out.alternate_normals[3 * size_t(a) + k];
        float length = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
        if (length > 0.0f)
            for (size_t k = 0; k < 3; ++k)
                attributes[stride * v + k] = sum[k] / length;
    }
}

// Sets the counts from the arrays and the extent from the positions.
void finish_request(const RequestSettings& settings, MeshRequest& out) {
    qelt::LodRequest& r = out.request;
    r.vertex_count = static_cast<uint32_t>(std::min<size_t>(r.positions.size() / 3, UINT32_MAX));
    r.index_count = static_cast<uint32_t>(std::min<size_t>(r.indices.size(), UINT32_MAX));
    r.attribute_count = static_cast<uint32_t>(r.attribute_weights.size());
    r.options = settings.options;
    r.target_error = settings.target_error;
    r.target_index_count = r.index_count;
    float low[3] = {0, 0, 0}, high[3] = {0, 0, 0};
    for (size_t v = 0; v < r.positions.size() / 3; ++v) {
        for (size_t axis = 0; axis < 3; ++axis) {
            float value = r.positions[3 * v + axis];
            low[axis] = v == 0 ? value : std::min(low[axis], value);
            high[axis] = v == 0 ? value : std::max(high[axis], value);
        }
    }
    out.extent = std::max({high[0] - low[0], high[1] - low[1], high[2] - low[2]});
}

}  // namespace

std::string build_requests(const MeshModel& model, const RequestSettings& settings,
                           std::vector<MeshRequest>& requests) {
    for (PartGroup& group : group_parts(model, settings.group)) {
        MeshRequest out;
        out.label = group.label;
        out.parts = std::move(group.parts);
        std::vector<std::vector<uint32_t>> corners, used;
        // The limits hold for the file's own vertices, as its reader counts
        // them, before any are welded.
        size_t triangles = 0, vertices = 0, welded_vertices = 0;
        for (size_t p : out.parts) {
            const MeshPart& part = model.parts[p];
            triangles += part.indices.size() / 3;
            vertices += used_vertices(part.indices).size();
        }
        for (size_t p : out.parts) {
            size_t mesh = model.parts[p].mesh;
            if (mesh < model.mesh_uses.size())
                out.instances = std::max(out.instances, model.mesh_uses[mesh]);
        }
        std::string fault = limit_fault(out.label, triangles, vertices);
        if (!fault.empty())
            return group.several_meshes ? fault + " (--group mesh simplifies them one by one)" : fault;
        // Hard edges are welded unless kept apart, normals weighed or not.
        bool shading = !settings.weld_hard_edges;
        std::vector<std::vector<uint32_t>> welds;
        for (size_t p : out.parts) {
            const MeshPart& part = model.parts[p];
            welds.push_back(weld_vertices(part, shading));
            corners.emplace_back();
            corners.back().reserve(part.indices.size());
            for (uint32_t index : part.indices)
                corners.back().push_back(welds.back()[index]);
            used.push_back(used_vertices(corners.back()));
            welded_vertices += used.back().size();
        }
        if (welded_vertices < qelt::kMinVertexCount)
            return out.label + " has fewer than " + std::to_string(qelt::kMinVertexCount) + " distinct vertices";
        add_geometry(model, corners, used, out);
        if (settings.cross_seams)
            add_vertex_flags(model, out);
        if (!shading)
            add_alternates(model, welds, used, out);
        welds = std::vector<std::vector<uint32_t>>();
        corners = std::vector<std::vector<uint32_t>>();
        add_attributes(model, used, choose_attributes(model, out, used, settings.weights), settings.weights, out);
        blend_welded_normals(out);
        finish_request(settings, out);
        if (const char* request_fault = qelt::request_fault(out.request))
            return out.label + ": " + request_fault;
        requests.push_back(std::move(out));
    }
    return "";
}

}  // namespace qelt_mesh

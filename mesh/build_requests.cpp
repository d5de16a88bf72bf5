/*
 * Turns the parts of each source mesh into one request of positions, indices and attributes, and
 * maps simplified triangles back onto the parts' own vertices. build_requests groups the parts,
 * lists the vertices each one uses, checks the size limits, and only then fills the arrays and
 * their counts. Geometry, skin values and attribute rows are all laid out by walking out.parts and
 * the used lists in the same order, so entry v of each belongs to request vertex v. That shared
 * order must not change in one place alone. The sources recorded along the way are what
 * add_level_triangles later reads to find each corner's part and vertex.
 */
#include "mesh/build_requests.h"

#include <algorithm>
#include <cmath>

#include "mesh/skin_channels.h"
#include "protocol/lod_client.h"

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
    // Set only when the request has no normal, texture coordinate or skin channel.
    bool constant = false;
};

// The parts of each source mesh, which go into one request.
std::vector<std::vector<size_t>> group_parts(const MeshModel& model) {
    std::vector<std::vector<size_t>> groups;
    for (size_t p = 0; p < model.parts.size(); ++p) {
        // Only the latest group is compared, so the parts of one mesh must be adjacent in the
        // model: mesh numbers 0, 0, 1, 0 give three groups. The empty test comes first because
        // back() needs a group to look at.
        if (groups.empty() || model.parts[groups.back()[0]].mesh != model.parts[p].mesh)
            groups.emplace_back();
        groups.back().push_back(p);
    }
    return groups;
}

// The vertices a part's triangles use, in ascending order.
std::vector<uint32_t> used_vertices(const MeshPart& part) {
    // One flag per vertex removes duplicates and sorts at once: indices 5, 2, 5 give vertices 2,
    // 5. Each index must be below vertex_count(), since the flags are written without a bounds
    // check.
    std::vector<bool> used(part.vertex_count(), false);
    for (uint32_t index : part.indices)
        used[index] = true;
    std::vector<uint32_t> vertices;
    for (size_t v = 0; v < used.size(); ++v)
        if (used[v])
            vertices.push_back(static_cast<uint32_t>(v));
    return vertices;
}

// Returns an empty string when both counts are within limits. The counts are still size_t here, so
// they are compared before anything narrows them to 32 bits.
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

// Lays the request's vertices out part after part, and its triangles over
// them.
void add_geometry(const MeshModel& model, const std::vector<std::vector<uint32_t>>& used, MeshRequest& out) {
    qelt::LodRequest& request = out.request;
    for (size_t g = 0; g < out.parts.size(); ++g) {
        const MeshPart& part = model.parts[out.parts[g]];
        // Taken before this part's vertices are appended, so it is the request index of the part's
        // first vertex.
        uint32_t first = static_cast<uint32_t>(out.sources.size());
        for (uint32_t vertex : used[g]) {
            request.positions.insert(request.positions.end(), &part.positions[3 * vertex],
                                     &part.positions[3 * vertex] + 3);
            out.sources.push_back(SourceVertex{static_cast<uint32_t>(out.parts[g]), vertex});
        }
        for (uint32_t vertex : part.indices) {
            // The rank in the ascending used list is the vertex's offset within its part. If
            // earlier parts filled 4 request vertices and this part uses 2, 5, 7, index 5 has rank
            // 1 and becomes request vertex 5. The search finds an exact match because the list was
            // made from these same indices.
            size_t rank = static_cast<size_t>(std::lower_bound(used[g].begin(), used[g].end(), vertex) -
                                              used[g].begin());
            request.indices.push_back(first + static_cast<uint32_t>(rank));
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
        // One part with normals turns them on for the whole request, because all rows must have
        // the same width; add_attributes writes zeros for parts that lack them.
        layout.normal = layout.normal || (!part.normals.empty() && weights.normal > 0.0f);
        use_skin = use_skin || (part.skin.slots > 0 && weights.skin > 0.0f);
        if (weights.uv > 0.0f)
            layout.texcoord_sets = std::max(layout.texcoord_sets, part.texcoords.size());
        skin_slots = std::max(skin_slots, part.skin.slots);
    }
    // The budget counts single floats: a normal takes 3 and a texture coordinate set 2. With 13
    // left, at most 6 sets fit and 1 float remains for skin.
    size_t budget = qelt::kMaxAttributeCount - (layout.normal ? 3 : 0);
    layout.texcoord_sets = std::min(layout.texcoord_sets, budget / 2);
    budget -= 2 * layout.texcoord_sets;

    if (use_skin) {
        SkinInfluences skin;
        skin.slots = skin_slots;
        for (size_t g = 0; g < out.parts.size(); ++g) {
            const SkinInfluences& own = model.parts[out.parts[g]].skin;
            for (uint32_t vertex : used[g]) {
                // Each vertex is padded to the widest part's slot count, which gives the joined
                // table a fixed stride. A part with 2 slots among parts with 4 gets two more
                // entries of joint 0 at weight 0.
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

// Appends the weights first, then one row of values per request vertex. Both must follow the same
// order: with normals and one texture coordinate set, the weights are normal three times and uv
// twice, and each row holds 5 floats to match.
void add_attributes(const MeshModel& model, const std::vector<std::vector<uint32_t>>& used,
                    const AttributeLayout& layout, const AttributeWeights& weights, MeshRequest& out) {
    qelt::LodRequest& request = out.request;
    if (layout.normal)
        request.attribute_weights.insert(request.attribute_weights.end(), 3, weights.normal);
    request.attribute_weights.insert(request.attribute_weights.end(), 2 * layout.texcoord_sets, weights.uv);
    request.attribute_weights.insert(request.attribute_weights.end(), layout.skin_channels, weights.skin);
    if (layout.constant)
        request.attribute_weights.push_back(1.0f);

    request.attributes.reserve(out.sources.size() * request.attribute_weights.size());
    // Counts request vertices across all parts, since skin_values covers the whole request,
    // whereas vertex indexes a single part's arrays.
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

// Sets the counts from the arrays and the extent from the positions.
void finish_request(const RequestSettings& settings, MeshRequest& out) {
    qelt::LodRequest& r = out.request;
    // The counts saturate at UINT32_MAX, so an oversized array cannot wrap round to a small,
    // plausible count.
    r.vertex_count = static_cast<uint32_t>(std::min<size_t>(r.positions.size() / 3, UINT32_MAX));
    r.index_count = static_cast<uint32_t>(std::min<size_t>(r.indices.size(), UINT32_MAX));
    r.attribute_count = static_cast<uint32_t>(r.attribute_weights.size());
    r.options = settings.options;
    r.target_error = settings.target_error;
    // Starts at the full index count, so no reduction is asked for until a level supplies its own
    // target.
    r.target_index_count = r.index_count;
    float low[3] = {0, 0, 0}, high[3] = {0, 0, 0};
    for (size_t v = 0; v < r.positions.size() / 3; ++v) {
        for (size_t axis = 0; axis < 3; ++axis) {
            float value = r.positions[3 * v + axis];
            // The first vertex seeds the bounds in place of the initial zeros, which would
            // otherwise pull the origin into the box: x from 10 to 12 gives a side of 2, not 12.
            low[axis] = v == 0 ? value : std::min(low[axis], value);
            high[axis] = v == 0 ? value : std::max(high[axis], value);
        }
    }
    out.extent = std::max({high[0] - low[0], high[1] - low[1], high[2] - low[2]});
}

}  // namespace

// Appends to requests without clearing it and stops at the first fault, so after a failure the
// vector may still hold the requests built before it.
std::string build_requests(const MeshModel& model, const RequestSettings& settings,
                           std::vector<MeshRequest>& requests) {
    for (std::vector<size_t>& group : group_parts(model)) {
        MeshRequest out;
        // Reads the group before the next line moves it away.
        out.label = model.mesh_labels[model.parts[group[0]].mesh];
        out.parts = std::move(group);
        std::vector<std::vector<uint32_t>> used;
        size_t triangles = 0, vertices = 0;
        for (size_t p : out.parts) {
            used.push_back(used_vertices(model.parts[p]));
            triangles += model.parts[p].indices.size() / 3;
            vertices += used.back().size();
        }
        std::string fault = limit_fault(out.label, triangles, vertices);
        if (!fault.empty())
            return fault;
        add_geometry(model, used, out);
        add_attributes(model, used, choose_attributes(model, out, used, settings.weights), settings.weights, out);
        finish_request(settings, out);
        if (const char* request_fault = qelt::request_fault(out.request))
            return out.label + ": " + request_fault;
        requests.push_back(std::move(out));
    }
    return "";
}

// A count is split by size: for 100 triangles out of 1000, a request of 300 gets 30, returned as
// 90 indices. A ratio of 0.25 on 10 triangles gives 2.5, which rounds to 3, so 9 indices. A level
// given as a count needs total_triangles above 0.
uint32_t target_index_count(const LevelTarget& level, const MeshRequest& request, size_t total_triangles) {
    size_t triangles = request.request.indices.size() / 3;
    double wanted = level.is_ratio ? level.ratio * static_cast<double>(triangles)
                                   : static_cast<double>(level.triangles) * static_cast<double>(triangles) /
                                         static_cast<double>(total_triangles);
    // The upper bound is applied last, so a request without triangles gets 0 rather than 1.
    double clamped = std::min(std::max(std::round(wanted), 1.0), static_cast<double>(triangles));
    return static_cast<uint32_t>(3 * static_cast<size_t>(clamped));
}

// Appends to level, so several requests can fill the same one; it must already have an entry for
// each part they name. Corners keep their order, which preserves each triangle's winding.
void add_level_triangles(const MeshRequest& request, const std::vector<uint32_t>& indices, PartIndices& level) {
    for (size_t t = 0; t + 2 < indices.size(); t += 3) {
        const SourceVertex& a = request.sources[indices[t]];
        const SourceVertex& b = request.sources[indices[t + 1]];
        const SourceVertex& c = request.sources[indices[t + 2]];
        if (b.part == a.part && c.part == a.part)
            level[a.part].insert(level[a.part].end(), {a.vertex, b.vertex, c.vertex});
    }
}

}  // namespace qelt_mesh

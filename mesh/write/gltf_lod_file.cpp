// Building and encoding the one-file model of every level.
#include "mesh/write/gltf_lod_file.h"
#include "mesh/write/gltf_buffer.h"
#include "mesh/write/image_type.h"
#include "mesh/write/gltf_encode.h"
#include "mesh/write/gltf_level_primitive.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "files/paths.h"
#include "formats/uri.h"

namespace qelt_mesh {

namespace {

const char* const kGenerator = "qelt-lod-mesh";
const char* const kLodExtension = "MSFT_lod";

// File-wide extensions whose meaning the levels lose: FB_ngon_encoding
// rebuilds polygons from the order of triangles, which simplification does
// not keep.
const char* const kDroppedExtensions[] = {"FB_ngon_encoding"};

// Primitive extensions that still hold for a level's primitive: they speak
// of its material, not of its triangles. Others (an outline's edge indices,
// say) stay on LOD0 only.
const char* const kLevelPrimitiveExtensions[] = {"KHR_materials_variants"};

bool listed(const std::string& name, const char* const* begin, const char* const* end) {
    return std::find_if(begin, end, [&](const char* entry) { return name == entry; }) != end;
}

size_t vertex_count(const tinygltf::Model& model, const tinygltf::Primitive& primitive) {
    auto position = primitive.attributes.find("POSITION");
    int accessor = position != primitive.attributes.end() ? position->second
                   : primitive.attributes.empty()          ? -1
                                                           : primitive.attributes.begin()->second;
    if (accessor < 0 || static_cast<size_t>(accessor) >= model.accessors.size())
        return 0;
    return model.accessors[static_cast<size_t>(accessor)].count;
}

std::string check_levels(const tinygltf::Model& source, const std::vector<LodLevel>& levels,
                         const std::vector<double>& screen_coverage, const GltfLayout* layout) {
    if (levels.empty())
        return "there are no levels";
    if (screen_coverage.size() != levels.size() + 1)
        return "the screen coverage hints are not one per level and one for the source";
    for (size_t k = 0; k < screen_coverage.size(); ++k) {
        double hint = screen_coverage[k];
        // The last may be 0: the coarsest level is never culled.
        bool last = k + 1 == screen_coverage.size();
        if (!std::isfinite(hint) || hint < 0.0 || (hint == 0.0 && !last) || hint > 1.0 ||
            (k > 0 && hint > screen_coverage[k - 1]))
            return "the screen coverage hints are not decreasing shares in (0, 1], the last in [0, 1]";
    }
    for (const std::string& used : source.extensionsUsed)
        if (used == kLodExtension)
            return "the file already has levels of detail (MSFT_lod)";
    for (size_t l = 0; l < levels.size(); ++l) {
        if (levels[l].meshes.size() > source.meshes.size())
            return "level " + std::to_string(l + 1) + " has more meshes than the file";
        for (size_t m = 0; m < levels[l].meshes.size(); ++m) {
            const std::vector<LodPrimitive>& primitives = levels[l].meshes[m];
            if (primitives.empty())
                continue;
            std::string where = "level " + std::to_string(l + 1) + ", mesh " + std::to_string(m);
            if (primitives.size() != source.meshes[m].primitives.size())
                return where + ": not one entry per primitive";
            for (size_t p = 0; p < primitives.size(); ++p) {
                if (primitives[p].keep)
                    continue;
                const std::vector<uint32_t>& triangles = primitives[p].triangles;
                size_t count = vertex_count(source, source.meshes[m].primitives[p]);
                if (primitives[p].own_vertices && !layout)
                    return where + ", primitive " + std::to_string(p) + ": vertices of its own need the source's layout";
                if (triangles.size() % 3 != 0)
                    return where + ", primitive " + std::to_string(p) + ": the index count is not a multiple of 3";
                for (uint32_t index : triangles)
                    if (index >= count)
                        return where + ", primitive " + std::to_string(p) + ": an index is past its " +
                               std::to_string(count) + " vertices";
            }
        }
    }
    for (const tinygltf::Image& image : source.images)
        if (image.uri.empty() && image.bufferView < 0 && image.width > 0)
            return "an image is held decoded, not as its file's bytes";
    return "";
}

// One buffer: each source buffer as it is, starting on a 4-byte boundary
// so that every accessor keeps its alignment. Images held as bytes move into
// it too.
void merge_buffers(tinygltf::Model& model) {
    tinygltf::Buffer merged;
    if (!model.buffers.empty()) {
        merged.name = model.buffers[0].name;
        merged.extras = model.buffers[0].extras;
    }
    // Room for everything at once, and each buffer let go once copied, so
    // that images (a buffer each, see portable_files.h) are not held twice.
    size_t total = 0;
    for (const tinygltf::Buffer& buffer : model.buffers)
        total += (buffer.data.size() + 3) & ~size_t(3);
    for (const tinygltf::Image& image : model.images)
        total += (image.image.size() + 3) & ~size_t(3);
    merged.data.reserve(total);
    std::vector<size_t> start(model.buffers.size());
    for (size_t b = 0; b < model.buffers.size(); ++b) {
        align4(merged.data);
        start[b] = merged.data.size();
        merged.data.insert(merged.data.end(), model.buffers[b].data.begin(), model.buffers[b].data.end());
        std::vector<unsigned char>().swap(model.buffers[b].data);
    }
    for (tinygltf::BufferView& view : model.bufferViews) {
        if (view.buffer >= 0 && static_cast<size_t>(view.buffer) < start.size()) {
            view.byteOffset += start[static_cast<size_t>(view.buffer)];
            view.buffer = 0;
        }
    }
    model.buffers.clear();
    model.buffers.push_back(std::move(merged));
    for (size_t i = 0; i < model.images.size(); ++i) {
        tinygltf::Image& image = model.images[i];
        // A buffer view's image must say what it is: bytes given without
        // a type are known by their signature, else taken for PNG.
        if (move_image_bytes(model, i, 0) && image.mimeType.empty()) {
            const tinygltf::BufferView& view = model.bufferViews[static_cast<size_t>(image.bufferView)];
            image.mimeType = image_media_type("", &model.buffers[0].data[view.byteOffset], view.byteLength);
            if (image.mimeType.empty())
                image.mimeType = "image/png";
        }
    }
}

// Every level's indices, in one buffer view appended to buffer 0. A list
// that comes again (a small primitive no level reduces) is stored once.
struct IndexRegion {
    std::vector<unsigned char> bytes;
    std::map<std::pair<bool, std::vector<uint32_t>>, int> accessor_of;
    // Primitives with vertices of their own made so far, by source mesh
    // and primitive: a level equal to an earlier one is stored once.
    struct Made {
        size_t mesh, primitive;
        const LodPrimitive* entry;
        tinygltf::Primitive made;
    };
    std::vector<Made> own;
};

bool same_moves(const MovedPart* a, const MovedPart* b) {
    if (!a || !b)
        return a == b;
    return same_moved_part(*a, *b);
}

int add_indices(tinygltf::Model& model, IndexRegion& region, const std::vector<uint32_t>& triangles,
                size_t vertices) {
    // 8-bit indices are not drawn by every engine, and the largest value of
    // each type means a strip restart.
    bool wide = vertices > 0xFFFF;
    size_t size = wide ? 4 : 2;
    auto known = region.accessor_of.find({wide, triangles});
    if (known != region.accessor_of.end())
        return known->second;
    align4(region.bytes);
    tinygltf::Accessor accessor;
    accessor.byteOffset = region.bytes.size();
    accessor.componentType = wide ? TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT : TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT;
    accessor.type = TINYGLTF_TYPE_SCALAR;
    accessor.count = triangles.size();
    for (uint32_t index : triangles)
        for (size_t b = 0; b < size; ++b)
            region.bytes.push_back(static_cast<unsigned char>(index >> (8 * b)));
    model.accessors.push_back(accessor);
    region.accessor_of[{wide, triangles}] = static_cast<int>(model.accessors.size() - 1);
    return static_cast<int>(model.accessors.size() - 1);
}

// A level's primitive: the source's attributes, morph targets, material and
// extras over new triangles; or, for one with vertices of its own, those
// of the vertices it uses.
tinygltf::Primitive level_primitive(tinygltf::Model& model, IndexRegion& region, const GltfLayout* layout,
                                    size_t source_mesh, size_t p, const LodPrimitive& entry) {
    const std::vector<uint32_t>& triangles = entry.triangles;
    if (entry.own_vertices)
        for (const IndexRegion::Made& made : region.own)
            if (made.mesh == source_mesh && made.primitive == p && made.entry->triangles == triangles &&
                same_moves(made.entry->moved, entry.moved) && made.entry->source_ids == entry.source_ids)
                return made.made;
    const tinygltf::Primitive& from = model.meshes[source_mesh].primitives[p];
    tinygltf::Primitive primitive;
    primitive.attributes = from.attributes;
    primitive.targets = from.targets;
    primitive.material = from.material;
    primitive.extras = from.extras;
    for (const auto& extension : from.extensions)
        if (listed(extension.first, std::begin(kLevelPrimitiveExtensions), std::end(kLevelPrimitiveExtensions)))
            primitive.extensions.insert(extension);
    primitive.mode = TINYGLTF_MODE_TRIANGLES;
    if (entry.own_vertices) {
        rewrite_primitive(model, 0, *layout, triangles, entry.moved, primitive, entry.source_ids);
        region.own.push_back({source_mesh, p, &entry, primitive});
    } else {
        primitive.indices = add_indices(model, region, triangles, vertex_count(model, from));
    }
    return primitive;
}

// Mesh numbers of each level's meshes, made when a node first shows them.
constexpr int kNotMade = -2;
constexpr int kNoMesh = -1;  // every primitive left out

// A mesh already in the model with these primitives: the source mesh, or an
// earlier level's (a level that changes nothing is no new mesh).
int same_mesh(const tinygltf::Model& model, size_t source_mesh, const std::vector<std::vector<int>>& made,
              const std::vector<tinygltf::Primitive>& primitives) {
    if (model.meshes[source_mesh].primitives == primitives)
        return static_cast<int>(source_mesh);
    for (const std::vector<int>& level : made) {
        int mesh = level[source_mesh];
        if (mesh >= 0 && model.meshes[static_cast<size_t>(mesh)].primitives == primitives)
            return mesh;
    }
    return kNotMade;
}

int level_mesh(tinygltf::Model& model, IndexRegion& region, const GltfLayout* layout,
               const std::vector<LodLevel>& levels, size_t l, size_t source_mesh,
               std::vector<std::vector<int>>& made) {
    const LodLevel& level = levels[l];
    if (source_mesh >= level.meshes.size() || level.meshes[source_mesh].empty())
        return static_cast<int>(source_mesh);
    if (made[l][source_mesh] != kNotMade)
        return made[l][source_mesh];
    const tinygltf::Mesh& from = model.meshes[source_mesh];
    tinygltf::Mesh mesh;
    mesh.name = from.name.empty() ? "" : from.name + "_LOD" + std::to_string(l + 1);
    mesh.weights = from.weights;
    mesh.extras = from.extras;
    for (size_t p = 0; p < from.primitives.size(); ++p) {
        const LodPrimitive& entry = level.meshes[source_mesh][p];
        if (entry.keep)
            mesh.primitives.push_back(from.primitives[p]);
        else if (!entry.triangles.empty())
            mesh.primitives.push_back(level_primitive(model, region, layout, source_mesh, p, entry));
    }
    int same = same_mesh(model, source_mesh, made, mesh.primitives);
    if (mesh.primitives.empty()) {
        made[l][source_mesh] = kNoMesh;
    } else if (same != kNotMade) {
        made[l][source_mesh] = same;
    } else {
        model.meshes.push_back(std::move(mesh));
        made[l][source_mesh] = static_cast<int>(model.meshes.size() - 1);
    }
    return made[l][source_mesh];
}

bool simplified_anywhere(const std::vector<LodLevel>& levels, size_t mesh) {
    for (const LodLevel& level : levels)
        if (mesh < level.meshes.size() && !level.meshes[mesh].empty())
            return true;
    return false;
}

bool has_morph_targets(const tinygltf::Model& model, int mesh) {
    return mesh >= 0 && !model.meshes[static_cast<size_t>(mesh)].primitives.empty() &&
           !model.meshes[static_cast<size_t>(mesh)].primitives[0].targets.empty();
}

// A level node standing in for node: same place, skin and weights, another
// mesh (or none).
tinygltf::Node level_node(const tinygltf::Model& model, const tinygltf::Node& from, const std::string& name,
                          int mesh) {
    tinygltf::Node node;
    node.name = name;
    node.translation = from.translation;
    node.rotation = from.rotation;
    node.scale = from.scale;
    node.matrix = from.matrix;
    node.extras = from.extras;
    node.mesh = mesh;
    // A skin or morph weights without a mesh to apply them to is invalid.
    if (mesh >= 0) {
        node.skin = from.skin;
        if (has_morph_targets(model, mesh))
            node.weights = from.weights;
    }
    return node;
}

void mark_lod0(tinygltf::Node& node, const std::vector<int>& ids, const std::vector<double>& screen_coverage) {
    tinygltf::Value::Array id_values;
    for (int id : ids)
        id_values.emplace_back(id);
    tinygltf::Value::Object lod;
    lod["ids"] = tinygltf::Value(std::move(id_values));
    node.extensions[kLodExtension] = tinygltf::Value(std::move(lod));
    tinygltf::Value::Array hints;
    for (double hint : screen_coverage)
        hints.emplace_back(hint);
    // Extras that are not an object have no room for the hints; they are
    // left as they are.
    if (node.extras.Type() == tinygltf::NULL_TYPE)
        node.extras = tinygltf::Value(tinygltf::Value::Object());
    if (node.extras.IsObject()) {
        tinygltf::Value::Object extras = node.extras.Get<tinygltf::Value::Object>();
        extras["MSFT_screencoverage"] = tinygltf::Value(std::move(hints));
        node.extras = tinygltf::Value(std::move(extras));
    }
}

// Channels that drive a LOD0 node's morph weights drive its levels' too.
void copy_weight_channels(tinygltf::Model& model, const std::vector<std::vector<int>>& level_nodes) {
    for (tinygltf::Animation& animation : model.animations) {
        size_t channels = animation.channels.size();
        for (size_t c = 0; c < channels; ++c) {
            tinygltf::AnimationChannel channel = animation.channels[c];
            if (channel.target_path != "weights" || channel.target_node < 0 ||
                static_cast<size_t>(channel.target_node) >= level_nodes.size())
                continue;
            for (int node : level_nodes[static_cast<size_t>(channel.target_node)]) {
                if (!has_morph_targets(model, model.nodes[static_cast<size_t>(node)].mesh))
                    continue;
                channel.target_node = node;
                animation.channels.push_back(channel);
            }
        }
    }
}

void update_extensions(std::vector<std::string>& names, bool add_lod) {
    names.erase(std::remove_if(names.begin(), names.end(),
                               [](const std::string& name) {
                                   return listed(name, std::begin(kDroppedExtensions), std::end(kDroppedExtensions));
                               }),
                names.end());
    if (add_lod)
        names.push_back(kLodExtension);
}

struct ImagePaths {
    std::string from_dir, to_dir;
};

// Keeps each image file where it is, referred to from the output's
// directory.
bool refer_to_image(const std::string*, const std::string*, const tinygltf::Image* image, bool, std::string* uri,
                    void* user) {
    const auto* paths = static_cast<const ImagePaths*>(user);
    const std::string& original = image->uri;
    std::string scheme;
    *uri = uri_scheme(original, scheme) ? original : rebase_relative(original, paths->from_dir, paths->to_dir);
    return true;
}

}  // namespace

std::string build_lod_model(const tinygltf::Model& source, const std::vector<LodLevel>& levels,
                            const std::vector<double>& screen_coverage, tinygltf::Model& model,
                            const GltfLayout* layout) {
    std::string fault = check_levels(source, levels, screen_coverage, layout);
    if (!fault.empty())
        return fault;
    model = source;
    merge_buffers(model);
    IndexRegion region;

    std::vector<std::vector<int>> made(levels.size(), std::vector<int>(source.meshes.size(), kNotMade));
    std::vector<std::vector<int>> level_nodes(source.nodes.size());
    for (size_t n = 0; n < source.nodes.size(); ++n) {
        const tinygltf::Node& from = source.nodes[n];
        if (from.mesh < 0 || static_cast<size_t>(from.mesh) >= source.meshes.size() ||
            !simplified_anywhere(levels, static_cast<size_t>(from.mesh)))
            continue;
        std::string base = !from.name.empty()                                        ? from.name
                           : !source.meshes[static_cast<size_t>(from.mesh)].name.empty() ? source.meshes[static_cast<size_t>(from.mesh)].name
                                                                                     : "node" + std::to_string(n);
        for (size_t l = 0; l < levels.size(); ++l) {
            int mesh = level_mesh(model, region, layout, levels, l, static_cast<size_t>(from.mesh), made);
            model.nodes.push_back(level_node(model, from, base + "_LOD" + std::to_string(l + 1), mesh));
            level_nodes[n].push_back(static_cast<int>(model.nodes.size() - 1));
        }
        model.nodes[n].name = base + "_LOD0";
        mark_lod0(model.nodes[n], level_nodes[n], screen_coverage);
    }
    if (!region.bytes.empty()) {
        // Levels with vertices of their own added views since: the index
        // accessors learn their view's number now.
        int view = add_buffer_view(model, 0, region.bytes, 0, TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
        for (const auto& entry : region.accessor_of)
            model.accessors[static_cast<size_t>(entry.second)].bufferView = view;
        align4(model.buffers[0].data);
    }
    if (model.buffers[0].data.empty())
        model.buffers.clear();  // glTF has no empty buffers
    copy_weight_channels(model, level_nodes);
    bool any_levels = std::any_of(level_nodes.begin(), level_nodes.end(),
                                  [](const std::vector<int>& ids) { return !ids.empty(); });
    update_extensions(model.extensionsUsed, any_levels);
    update_extensions(model.extensionsRequired, false);
    model.asset.generator = kGenerator;
    return "";
}

std::string encode_lod_file(tinygltf::Model& model, bool binary, const std::string& source_dir,
                            const std::string& output_dir, std::string& bytes) {
    ImagePaths paths{source_dir, output_dir};
    return encode_gltf(model, binary, refer_to_image, &paths, "the levels", bytes);
}

}  // namespace qelt_mesh

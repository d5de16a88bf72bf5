// The one-file model of every level: levels index the source's vertex
// accessors, level nodes stand beside their LOD0 node through MSFT_lod, and
// skins, morph targets and animations are stored once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "mesh/read/gltf_accessor.h"
#include "mesh/write/gltf_lod_file.h"
#include "mesh_fixtures.h"
#include "mesh_test_files.h"

namespace {

using qelt_mesh::LodLevel;
using qelt_mesh::LodPrimitive;

// Appends values to buffer b as a new view and accessor.
int add_floats(tinygltf::Model& model, size_t b, const std::vector<float>& values, int type, size_t count) {
    // The reference stays valid through the whole function because only bufferViews and accessors
    // grow here, while model.buffers keeps its size. The caller must have created buffer b
    // already.
    std::vector<unsigned char>& data = model.buffers[b].data;
    tinygltf::BufferView view;
    view.buffer = int(b);
    // The old end of the buffer is where the new values start, so this has to be read before the
    // resize. In source_model the two calls on buffer 1 get offsets 0 and 8, each with two 4-byte
    // floats.
    view.byteOffset = data.size();
    view.byteLength = values.size() * 4;
    data.resize(data.size() + view.byteLength);
    // The address is taken after the resize, which may have moved the bytes. There must be at
    // least one value: with none, the index would be one past the end, and the scalar bounds below
    // would read through an end iterator.
    std::memcpy(&data[view.byteOffset], values.data(), view.byteLength);
    model.bufferViews.push_back(view);
    tinygltf::Accessor accessor;
    accessor.bufferView = int(model.bufferViews.size() - 1);
    accessor.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
    accessor.type = type;
    accessor.count = count;
    // glTF wants min and max on the input of an animation sampler. A single smallest and largest
    // value only describes a one-component accessor, so other types get no bounds here.
    if (type == TINYGLTF_TYPE_SCALAR) {
        accessor.minValues = {*std::min_element(values.begin(), values.end())};
        accessor.maxValues = {*std::max_element(values.begin(), values.end())};
    }
    model.accessors.push_back(accessor);
    return int(model.accessors.size() - 1);
}

// An empty string from read_dense means success. The check is an EXPECT because ASSERT can't be
// used in a function that returns a value, so a failed read is recorded and the caller goes on
// with what was read.
std::vector<uint32_t> uints(const tinygltf::Model& model, int accessor) {
    qelt_mesh::DenseAccessor dense;
    EXPECT_EQ(qelt_mesh::read_dense(model, accessor, dense), "");
    return qelt_mesh::dense_as_uints(model.accessors[size_t(accessor)], dense);
}

// Gives an accessor's elements without regard to which buffer or offset holds them, so that the
// source with its two buffers can be compared with a written file that has one.
std::vector<unsigned char> bytes_of(const tinygltf::Model& model, int accessor) {
    qelt_mesh::DenseAccessor dense;
    EXPECT_EQ(qelt_mesh::read_dense(model, accessor, dense), "");
    return dense.bytes;
}

// The skinned fixture strip (node 0 "Body": two triangle primitives and a
// points primitive, a morph target, a skin, a joint animation) with morph
// weights animated from a second buffer, an instance "Copy" of the same
// mesh and skin, and extensions the levels keep or drop.
tinygltf::Model source_model() {
    tinygltf::Model model = qelt_mesh_test::skinned_strip(4, 4, "strip.png");
    // This becomes buffer 1, the index passed to add_floats below. Having a second buffer makes
    // the test's demand for a single buffer in the output mean something.
    model.buffers.emplace_back();
    tinygltf::AnimationSampler sampler;
    sampler.input = add_floats(model, 1, {0.0f, 2.0f}, TINYGLTF_TYPE_SCALAR, 2);
    sampler.output = add_floats(model, 1, {0.0f, 1.0f}, TINYGLTF_TYPE_SCALAR, 2);
    sampler.interpolation = "LINEAR";
    model.animations[0].samplers.push_back(sampler);
    tinygltf::AnimationChannel channel;
    // The sampler just appended is the second one, after the fixture's own. The round-trip test
    // looks for this index again on each level's weight channel.
    channel.sampler = 1;
    // Only node 0 is animated. The copy made below shares its mesh but gets no channel, so its
    // levels must get none either.
    channel.target_node = 0;
    channel.target_path = "weights";
    model.animations[0].channels.push_back(channel);
    // Set before the node is copied, so that the instance starts with the same morph weight of
    // 0.5.
    model.nodes[0].weights = {0.5};
    // A copy by value, since adding to model.nodes may move the nodes and leave a reference
    // dangling. It takes over the mesh, skin and weights; just the name and the translation then
    // differ.
    tinygltf::Node copy = model.nodes[0];
    copy.name = "Copy";
    copy.translation = {2.0, 0.0, 0.0};
    model.nodes.push_back(copy);
    model.scenes[0].nodes.push_back(int(model.nodes.size() - 1));
    // Replaces the whole list. FB_ngon_encoding is the one expected to vanish from the output; the
    // other two stay, although the outline is taken off the primitives whose triangles a level
    // replaces.
    model.extensionsUsed = {"FB_ngon_encoding", "KHR_materials_variants", "CESIUM_primitive_outline"};
    tinygltf::Value::Object variants;
    variants["mappings"] = tinygltf::Value(tinygltf::Value::Array());
    model.meshes[0].primitives[0].extensions["KHR_materials_variants"] = tinygltf::Value(variants);
    model.meshes[0].primitives[1].extensions["CESIUM_primitive_outline"] = tinygltf::Value(tinygltf::Value::Object());
    return model;
}

// Cuts whole triangles out of a primitive's index list: first 4 and count 6 give the 18 indices
// from position 12 up to, but not including, 30. The range isn't checked, so it must lie inside
// the primitive.
std::vector<uint32_t> source_triangles(const tinygltf::Model& model, size_t primitive, size_t first, size_t count) {
    std::vector<uint32_t> all = uints(model, model.meshes[0].primitives[primitive].indices);
    return std::vector<uint32_t>(all.begin() + long(3 * first), all.begin() + long(3 * (first + count)));
}

// An empty list is meaningful: it leaves the primitive out of the level.
LodPrimitive indexed(std::vector<uint32_t> triangles) {
    LodPrimitive entry;
    entry.triangles = std::move(triangles);
    return entry;
}

// The triangle list stays empty here too, so the flag alone tells a primitive carried over
// unchanged from one that is left out.
LodPrimitive kept() {
    LodPrimitive entry;
    entry.keep = true;
    return entry;
}

// Returns the first match as a pointer into model.nodes, good only while that vector is neither
// changed nor destroyed, or null when no node has the name.
const tinygltf::Node* node_named(const tinygltf::Model& model, const std::string& name) {
    for (const tinygltf::Node& node : model.nodes)
        if (node.name == name)
            return &node;
    return nullptr;
}

TEST(GltfLodFile, LevelsShareEverythingButTheirIndicesThroughAFileRoundTrip) {
    const tinygltf::Model source = source_model();
    // Level 1: part of both triangle primitives; level 2: the first one left
    // out. The points primitive is carried in both.
    std::vector<LodLevel> levels(2);
    // The outer list runs over the source's meshes and the inner one over that mesh's primitives,
    // in source order. Here 8 and 6 triangles are kept, which makes two new index accessors.
    levels[0].meshes = {{indexed(source_triangles(source, 0, 0, 8)), indexed(source_triangles(source, 1, 4, 6)),
                         kept()}};
    levels[1].meshes = {{indexed({}), indexed(source_triangles(source, 1, 2, 2)), kept()}};
    // One more value than there are levels: the first belongs to the source itself, the others to
    // levels 1 and 2.
    const std::vector<double> coverage = {0.6, 0.3, 0.05};

    for (bool binary : {true, false}) {
        SCOPED_TRACE(binary ? "glb" : "gltf");
        tinygltf::Model built;
        ASSERT_EQ(qelt_mesh::build_lod_model(source, levels, coverage, built), "");
        std::string bytes;
        qelt_mesh_test::TempDir dir;
        ASSERT_EQ(qelt_mesh::encode_lod_file(built, binary, dir.path(), dir.path(), bytes), "");
        std::string path = dir.file(binary ? "lods.glb" : "lods.gltf");
        qelt_mesh_test::write_file(path, bytes);
        tinygltf::Model model;
        // The checks from here on look at the model read back from disk, so they cover the encoder
        // as well as the builder.
        ASSERT_TRUE(qelt_mesh_test::load_gltf(path, model));

        EXPECT_EQ(model.asset.generator, "qelt-lod-mesh");
        EXPECT_EQ(model.extensionsUsed,
                  (std::vector<std::string>{"KHR_materials_variants", "CESIUM_primitive_outline", "MSFT_lod"}));
        // Source data once, in one buffer; each level adds an index accessor
        // per kept triangle primitive, all in one new view.
        EXPECT_EQ(model.buffers.size(), 1u);
        EXPECT_EQ(model.skins.size(), 1u);
        EXPECT_EQ(model.images.size(), 1u);
        EXPECT_EQ(model.images[0].uri, "strip.png");
        // Level 1 adds two index accessors and level 2 adds one, as its first primitive is left
        // out. The points primitive goes on using the source's data and adds nothing.
        EXPECT_EQ(model.accessors.size(), source.accessors.size() + 3);
        EXPECT_EQ(model.bufferViews.size(), source.bufferViews.size() + 1);
        // Comparing number by number also shows that source accessors keep their positions and new
        // ones come after them, which lets the levels reuse the source's attribute indices as they
        // stand.
        for (size_t a = 0; a < source.accessors.size(); ++a)
            EXPECT_EQ(bytes_of(model, int(a)), bytes_of(source, int(a))) << "accessor " << a;

        for (const char* base : {"Body", "Copy"}) {
            SCOPED_TRACE(base);
            const tinygltf::Node* lod0 = node_named(model, std::string(base) + "_LOD0");
            ASSERT_NE(lod0, nullptr);
            const tinygltf::Node& from = *node_named(source, base);
            EXPECT_EQ(lod0->mesh, 0);
            ASSERT_TRUE(lod0->extensions.count("MSFT_lod"));
            const tinygltf::Value& ids = lod0->extensions.at("MSFT_lod").Get("ids");
            ASSERT_EQ(ids.ArrayLen(), 2u);
            const tinygltf::Value& hints = lod0->extras.Get("MSFT_screencoverage");
            ASSERT_EQ(hints.ArrayLen(), 3u);
            // The doubles are compared exactly, so the hints must come through the JSON text
            // without rounding.
            for (size_t k = 0; k < 3; ++k)
                EXPECT_EQ(hints.Get(int(k)).GetNumberAsDouble(), coverage[k]);
            for (size_t l = 0; l < 2; ++l) {
                int id = ids.Get(int(l)).GetNumberAsInt();
                const tinygltf::Node& node = model.nodes[size_t(id)];
                EXPECT_EQ(node.name, std::string(base) + "_LOD" + std::to_string(l + 1));
                EXPECT_EQ(node.skin, 0);
                EXPECT_EQ(node.weights, from.weights);
                // For "Copy" this is (2, 0, 0), which shows that a level node takes the placement
                // of its own LOD0 node and not that of the first node using the mesh.
                EXPECT_EQ(node.translation, from.translation);
                // Level l's mesh is shared by every node that shows mesh 0.
                EXPECT_EQ(node.mesh, node_named(model, "Body_LOD" + std::to_string(l + 1))->mesh);
                // Level nodes stand in through MSFT_lod only: in no scene and
                // under no node.
                for (const tinygltf::Scene& scene : model.scenes)
                    EXPECT_EQ(std::count(scene.nodes.begin(), scene.nodes.end(), id), 0);
                for (const tinygltf::Node& other : model.nodes)
                    EXPECT_EQ(std::count(other.children.begin(), other.children.end(), id), 0);
            }
        }

        for (size_t l = 0; l < 2; ++l) {
            SCOPED_TRACE("level " + std::to_string(l + 1));
            const tinygltf::Mesh& mesh = model.meshes[size_t(node_named(model, "Body_LOD" + std::to_string(l + 1))->mesh)];
            EXPECT_EQ(mesh.name, "Strip_LOD" + std::to_string(l + 1));
            EXPECT_EQ(mesh.weights, source.meshes[0].weights);
            std::vector<size_t> from;  // the source primitive of each
            // A primitive that is left out leaves no gap, so positions in the level's mesh differ
            // from those in the source. Level 1 gives {0, 1, 2}, level 2 gives {1, 2}: its
            // primitive 0 comes from source primitive 1.
            for (size_t p = 0; p < 3; ++p)
                if (levels[l].meshes[0][p].keep || !levels[l].meshes[0][p].triangles.empty())
                    from.push_back(p);
            ASSERT_EQ(mesh.primitives.size(), from.size());
            for (size_t i = 0; i < from.size(); ++i) {
                const tinygltf::Primitive& primitive = mesh.primitives[i];
                const tinygltf::Primitive& original = source.meshes[0].primitives[from[i]];
                // Equal accessor numbers mean that the vertices themselves are shared, not copied
                // for the level.
                EXPECT_EQ(primitive.attributes, original.attributes);
                EXPECT_EQ(primitive.targets, original.targets);
                EXPECT_EQ(primitive.material, original.material);
                // A kept primitive points at the source's own indices and mode, so the checks on
                // new index data below don't apply to it.
                if (levels[l].meshes[0][from[i]].keep) {
                    EXPECT_EQ(primitive.indices, original.indices);
                    EXPECT_EQ(primitive.mode, original.mode);
                    continue;
                }
                const tinygltf::Accessor& indices = model.accessors[size_t(primitive.indices)];
                EXPECT_EQ(indices.componentType, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT);
                EXPECT_EQ(indices.bufferView, int(model.bufferViews.size() - 1));
                // The order counts as well: the triangles must be stored just as they were given.
                EXPECT_EQ(uints(model, primitive.indices), levels[l].meshes[0][from[i]].triangles);
                EXPECT_EQ(primitive.mode, TINYGLTF_MODE_TRIANGLES);
                // Variants still name the primitive's materials; an outline's
                // edges do not fit the level's triangles.
                EXPECT_EQ(primitive.extensions.count("KHR_materials_variants"),
                          original.extensions.count("KHR_materials_variants"));
                EXPECT_EQ(primitive.extensions.count("CESIUM_primitive_outline"), 0u);
            }
        }

        // One animation, its samplers once; the morph weight channel of
        // Body (and of its instance, which has none) drives its levels too.
        ASSERT_EQ(model.animations.size(), 1u);
        const tinygltf::Animation& animation = model.animations[0];
        EXPECT_EQ(animation.samplers.size(), source.animations[0].samplers.size());
        std::vector<std::string> weight_targets;
        for (const tinygltf::AnimationChannel& channel : animation.channels) {
            if (channel.target_path != "weights")
                continue;
            EXPECT_EQ(channel.sampler, 1);
            weight_targets.push_back(model.nodes[size_t(channel.target_node)].name);
        }
        // The source's single weight channel becomes three, LOD0 first and then the levels in
        // order, all on the same sampler.
        EXPECT_EQ(weight_targets, (std::vector<std::string>{"Body_LOD0", "Body_LOD1", "Body_LOD2"}));
    }
}

TEST(GltfLodFile, LevelsThatChangeNothingOrEverythingOrRepeatAnother) {
    tinygltf::Model source = source_model();
    // Takes away "Copy", which source_model added last, along with its scene entry; otherwise the
    // scene would name a node that is gone.
    source.nodes.pop_back();
    source.scenes[0].nodes.pop_back();
    // Level 1 leaves the mesh out, level 2 leaves every primitive out,
    // level 3 keeps each as it is, levels 4 and 5 are the same.
    std::vector<LodLevel> levels(5);
    levels[1].meshes = {{indexed({}), indexed({}), indexed({})}};
    levels[2].meshes = {{kept(), kept(), kept()}};
    levels[3].meshes = {{indexed(source_triangles(source, 0, 1, 2)), indexed(source_triangles(source, 1, 2, 2)),
                         kept()}};
    levels[4].meshes = levels[3].meshes;
    tinygltf::Model model;
    ASSERT_EQ(qelt_mesh::build_lod_model(source, levels, {0.5, 0.4, 0.3, 0.2, 0.1, 0.05}, model), "");
    std::vector<int> meshes;
    for (size_t l = 1; l <= 5; ++l) {
        const tinygltf::Node* node = node_named(model, "Body_LOD" + std::to_string(l));
        ASSERT_NE(node, nullptr);
        meshes.push_back(node->mesh);
        // Nothing to show: no mesh, so no skin, weights or weight channel.
        EXPECT_EQ(node->skin, node->mesh < 0 ? -1 : 0);
        EXPECT_EQ(node->weights.size(), node->mesh < 0 ? 0u : 1u);
    }
    // A level with no entry for the mesh shows the source mesh, as does one that keeps every
    // primitive. Leaving out all primitives gives no mesh (-1). Level 4 makes mesh 1, and level 5,
    // being equal, reuses it.
    EXPECT_EQ(meshes, (std::vector<int>{0, -1, 0, 1, 1}));
    EXPECT_EQ(model.meshes.size(), 2u);
    // Both come from the two triangle primitives of level 4; level 5 repeats them without storing
    // them again.
    EXPECT_EQ(model.accessors.size(), source.accessors.size() + 2);
    size_t weight_channels = 0;
    for (const tinygltf::AnimationChannel& channel : model.animations[0].channels)
        weight_channels += channel.target_path == "weights";
    // LOD0 and levels 1, 3, 4 and 5 each have one; level 2 shows no mesh and so has no weights to
    // drive.
    EXPECT_EQ(weight_channels, 5u);
}

TEST(GltfLodFile, IndexWidthFollowsTheVertexCount) {
    // The largest 16-bit value restarts strips, so 65,536 vertices need 32
    // bits.
    for (size_t vertices : {size_t(65535), size_t(65536)}) {
        SCOPED_TRACE(vertices);
        tinygltf::Model source;
        source.asset.version = "2.0";
        source.buffers.emplace_back();
        tinygltf::Primitive primitive;
        primitive.attributes["POSITION"] =
            add_floats(source, 0, std::vector<float>(3 * vertices, 0.0f), TINYGLTF_TYPE_VEC3, vertices);
        source.meshes.emplace_back();
        source.meshes[0].primitives.push_back(primitive);
        source.nodes.emplace_back();
        source.nodes[0].mesh = 0;
        std::vector<LodLevel> levels(1);
        // Uses the last vertex, so the highest index is 65534 in the first round and 65535 in the
        // second, right at the edge of the 16-bit range.
        std::vector<uint32_t> triangle = {0, 1, uint32_t(vertices - 1)};
        levels[0].meshes = {{indexed(triangle)}};
        tinygltf::Model model;
        ASSERT_EQ(qelt_mesh::build_lod_model(source, levels, {1.0, 0.5}, model), "");
        // The source node has no name, so its index supplies one.
        EXPECT_EQ(model.nodes[0].name, "node0_LOD0");
        // The source's mesh stays at 0 and the level's new one follows it.
        int indices = model.meshes[1].primitives[0].indices;
        EXPECT_EQ(model.accessors[size_t(indices)].componentType,
                  vertices == 65535 ? TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT : TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT);
        EXPECT_EQ(uints(model, indices), triangle);
    }
}

TEST(GltfLodFile, RefusesLevelsThatDoNotFitTheSource) {
    const std::string kBadHints = "the screen coverage hints are not decreasing shares in (0, 1], the last in [0, 1]";
    const tinygltf::Model source = source_model();
    std::vector<uint32_t> triangles = source_triangles(source, 0, 0, 1);
    LodLevel good;
    good.meshes = {{indexed(triangles), kept(), kept()}};
    struct Case {
        const char* name;
        std::vector<LodLevel> levels;
        std::vector<double> coverage;
        std::string fault;
    };
    LodLevel short_mesh, ragged, past_end, extra_mesh;
    short_mesh.meshes = {{indexed(triangles), kept()}};
    ragged.meshes = {{indexed({0, 1}), kept(), kept()}};
    // With 15 vertices the highest valid index is 14, so this is the smallest one to be refused.
    past_end.meshes = {{indexed({0, 1, 15}), kept(), kept()}};
    extra_mesh.meshes = {good.meshes[0], {kept()}};
    // Apart from the fault it is named for, a case is kept valid, so that its message can't come
    // from another check. Messages count levels from 1, but meshes and primitives from 0.
    const Case cases[] = {
        {"no levels", {}, {1.0}, "there are no levels"},
        {"hint count", {good}, {1.0}, "the screen coverage hints are not one per level and one for the source"},
        {"rising hints", {good}, {0.3, 0.5}, kBadHints},
        {"zero before the last", {good}, {0.0, 0.0}, kBadHints},
        {"negative cull point", {good}, {1.0, -0.1}, kBadHints},
        {"primitive count", {good, short_mesh}, {1.0, 0.5, 0.2}, "level 2, mesh 0: not one entry per primitive"},
        {"ragged", {ragged}, {1.0, 0.5}, "level 1, mesh 0, primitive 0: the index count is not a multiple of 3"},
        {"past the end", {past_end}, {1.0, 0.5}, "level 1, mesh 0, primitive 0: an index is past its 15 vertices"},
        {"extra mesh", {extra_mesh}, {1.0, 0.5}, "level 1 has more meshes than the file"},
    };
    for (const Case& c : cases) {
        tinygltf::Model model;
        EXPECT_EQ(qelt_mesh::build_lod_model(source, c.levels, c.coverage, model), c.fault) << c.name;
    }
    tinygltf::Model with_levels = source;
    // The entry in extensionsUsed is enough for a refusal, even though no node carries the
    // extension. The level and hints passed below are valid ones, so nothing else can be the
    // cause.
    with_levels.extensionsUsed.push_back("MSFT_lod");
    tinygltf::Model model;
    EXPECT_EQ(qelt_mesh::build_lod_model(with_levels, {good}, {1.0, 0.5}, model),
              "the file already has levels of detail (MSFT_lod)");
}

}  // namespace

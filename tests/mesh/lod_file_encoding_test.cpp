// The one glTF file's two vertex encodings through the real binary: the
// same levels, quantized attributes within their step of the float ones,
// weights still summing to 1, and the extension listed only when used.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "mesh/read/gltf_accessor.h"
#include "mesh_fixtures.h"
#include "mesh_test_files.h"

namespace {

using qelt_mesh_test::TempDir;

// Runs the tool on one skinned strip with the given encoding and loads the file it writes. Each
// encoding gets an output folder of its own, so two calls on one dir do not overwrite each other.
// The checks are EXPECT because gtest's ASSERT cannot be used in a function that returns a value;
// after a failed load the caller gets whatever the model then holds.
tinygltf::Model chain(const TempDir& dir, const std::string& encoding) {
    std::string input = dir.file("strip.glb");
    // Only the first call finds the directory empty and writes the input; a later call reads the
    // same bytes, so its result differs by encoding alone.
    if (qelt_mesh_test::list_dir(dir.path()).empty()) {
        qelt_mesh_test::write_file(input,
                                   qelt_mesh_test::gltf_bytes(qelt_mesh_test::skinned_strip(12, 20, "skin.png"), true));
        qelt_mesh_test::write_file(dir.file("skin.png"), "not decoded");
    }
    qelt_test::ProcessResult result = qelt_mesh_test::run_lod_mesh(
        {"--vertex-encoding", encoding, "--lods", "0.5,0.2", "-o", dir.file(encoding), input});
    EXPECT_EQ(result.status, 0) << result.err;
    tinygltf::Model model;
    EXPECT_TRUE(qelt_mesh_test::load_gltf(dir.file(encoding + "/strip_lods.glb"), model));
    return model;
}

// An accessor's elements as one flat run of floats, components side by side. Normalized integers
// come back as fractions, which is what lets both encodings be compared directly.
std::vector<float> values(const tinygltf::Model& model, int index) {
    qelt_mesh::DenseAccessor dense;
    EXPECT_EQ(qelt_mesh::read_dense(model, index, dense), "");
    return qelt_mesh::dense_as_floats(model.accessors[size_t(index)], dense);
}

bool listed(const std::vector<std::string>& names, const char* name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(LodFileEncoding, QuantizedAttributesStayWithinTheirStep) {
    TempDir dir;
    tinygltf::Model plain = chain(dir, "float");
    tinygltf::Model packed = chain(dir, "quantized");
    // Core glTF has normals as floats only, so the 16-bit ones below need the extension, and a
    // reader that lacks it must be told by the required list.
    EXPECT_FALSE(listed(plain.extensionsRequired, "KHR_mesh_quantization"));
    EXPECT_TRUE(listed(packed.extensionsRequired, "KHR_mesh_quantization"));
    EXPECT_TRUE(listed(packed.extensionsUsed, "KHR_mesh_quantization"));
    ASSERT_EQ(plain.meshes.size(), packed.meshes.size());
    ASSERT_EQ(plain.nodes.size(), packed.nodes.size());
    // The most a value may move. Rounding to the nearest integer is off by half a step at most,
    // 0.5 / 32767 or about 0.000015 for a normal. Weights get four whole steps, since making the
    // sum exact can push one past its nearest integer: four weights of 0.25 each round to 16384,
    // which adds up to 65536, one too many.
    const struct {
        const char* semantic;
        int component;
        double step;
    } kinds[] = {
        {"POSITION", TINYGLTF_COMPONENT_TYPE_FLOAT, 0.0},
        {"NORMAL", TINYGLTF_COMPONENT_TYPE_SHORT, 0.5 / 32767},
        {"TEXCOORD_0", TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, 0.5 / 65535},
        {"WEIGHTS_0", TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, 4.0 / 65535},
    };
    size_t triangle_primitives = 0;
    for (size_t m = 0; m < plain.meshes.size(); ++m) {
        for (size_t p = 0; p < plain.meshes[m].primitives.size(); ++p) {
            const tinygltf::Primitive& a = plain.meshes[m].primitives[p];
            const tinygltf::Primitive& b = packed.meshes[m].primitives[p];
            if (a.mode != TINYGLTF_MODE_TRIANGLES)
                continue;
            ++triangle_primitives;
            SCOPED_TRACE("mesh " + std::to_string(m) + " primitive " + std::to_string(p));
            // Indices pass through float too, which is exact up to 2^24. Equal lists mean the same
            // triangles in the same order, so the vertices below can be compared one to one.
            EXPECT_EQ(values(plain, a.indices), values(packed, b.indices));
            EXPECT_EQ(a.targets.size(), b.targets.size());
            for (const auto& kind : kinds) {
                SCOPED_TRACE(kind.semantic);
                // Stops here if either side lacks the attribute, as at() would throw.
                ASSERT_TRUE(a.attributes.count(kind.semantic) && b.attributes.count(kind.semantic));
                int ia = a.attributes.at(kind.semantic), ib = b.attributes.at(kind.semantic);
                EXPECT_EQ(packed.accessors[size_t(ib)].componentType, kind.component);
                std::vector<float> va = values(plain, ia), vb = values(packed, ib);
                ASSERT_EQ(va.size(), vb.size());
                double worst = 0.0;
                for (size_t i = 0; i < va.size(); ++i)
                    worst = std::max(worst, std::fabs(double(va[i]) - vb[i]));
                // The 1e-7 leaves room for float rounding; for positions, whose step is 0, it is
                // the whole allowance.
                EXPECT_LE(worst, kind.step + 1e-7);
            }
            // Each vertex's weights sum to exactly 1 in the integers.
            std::vector<float> weights = values(packed, b.attributes.at("WEIGHTS_0"));
            // Four weights a vertex. Multiplying by 65535 and rounding gives back the stored
            // integer, so the sum is compared without float error.
            for (size_t v = 0; v < weights.size(); v += 4) {
                long sum = 0;
                for (size_t c = 0; c < 4; ++c)
                    sum += std::lround(weights[v + c] * 65535.0);
                ASSERT_EQ(sum, 65535) << "vertex " << v / 4;
            }
        }
    }
    EXPECT_GE(triangle_primitives, 3u);  // the source and its two levels
}

}  // namespace

namespace {

// A level equal to the one before it (moves included) is stored once: its
// node shows the earlier level's mesh.
TEST(LodFileEncoding, RepeatedMovedLevelIsStoredOnce) {
    TempDir dir;
    std::string input = dir.file("strip.glb");
    qelt_mesh_test::write_file(input,
                               qelt_mesh_test::gltf_bytes(qelt_mesh_test::skinned_strip(12, 20, "skin.png"), true));
    qelt_mesh_test::write_file(dir.file("skin.png"), "not decoded");
    // The same ratio twice, so that level 2 comes out equal to level 1.
    qelt_test::ProcessResult result = qelt_mesh_test::run_lod_mesh({"--lods", "0.5,0.5", "-o", dir.file("out"), input});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("same as level 1"), std::string::npos) << result.out;
    tinygltf::Model model;
    ASSERT_TRUE(qelt_mesh_test::load_gltf(dir.file("out/strip_lods.glb"), model));
    size_t checked = 0;
    for (const tinygltf::Node& node : model.nodes) {
        if (!node.extensions.count("MSFT_lod"))
            continue;
        // MSFT_lod sits on the most detailed node and lists the nodes of the coarser levels in
        // order, here levels 1 and 2.
        const tinygltf::Value& ids = node.extensions.at("MSFT_lod").Get("ids");
        ASSERT_EQ(ids.ArrayLen(), 2u);
        const tinygltf::Node& first = model.nodes[size_t(ids.Get(0).GetNumberAsInt())];
        const tinygltf::Node& second = model.nodes[size_t(ids.Get(1).GetNumberAsInt())];
        // Level 1 must have a mesh of its own; otherwise the next check would also pass with all
        // three nodes showing the source.
        EXPECT_NE(first.mesh, node.mesh);
        EXPECT_EQ(second.mesh, first.mesh);
        ++checked;
    }
    // Without a node carrying MSFT_lod the loop would check nothing and pass.
    EXPECT_GT(checked, 0u);
}

}  // namespace

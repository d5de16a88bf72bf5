// --source-vertex-ids through the real binary: a level primitive with
// vertices of its own names each vertex's vertex in the source primitive,
// in the one file and in files of one level, and only when asked.
#include <gtest/gtest.h>

#include <cmath>

#include "mesh/read/gltf_accessor.h"
#include "mesh_fixtures.h"
#include "mesh_test_files.h"

namespace {

using qelt_mesh_test::TempDir;

const char kIds[] = "_SOURCE_VERTEX";

std::vector<float> values(const tinygltf::Model& model, int index) {
    qelt_mesh::DenseAccessor dense;
    EXPECT_EQ(qelt_mesh::read_dense(model, index, dense), "");
    return qelt_mesh::dense_as_floats(model.accessors[size_t(index)], dense);
}

// Level primitives with vertices of their own beside the source primitive
// each stands for: in the one file, the meshes its levels' nodes show; in a
// file of one level, the source's meshes rewritten.
std::vector<std::pair<const tinygltf::Primitive*, const tinygltf::Primitive*>> level_primitives(
    const tinygltf::Model& source, const tinygltf::Model& level, bool one_file) {
    std::vector<std::pair<const tinygltf::Primitive*, const tinygltf::Primitive*>> pairs;
    std::vector<std::pair<int, int>> meshes;  // (source mesh, level mesh)
    if (!one_file)
        meshes.push_back({0, 0});
    for (const tinygltf::Node& node : level.nodes)
        if (one_file && node.extensions.count("MSFT_lod"))
            for (size_t k = 0; k < node.extensions.at("MSFT_lod").Get("ids").ArrayLen(); ++k)
                meshes.push_back(
                    {node.mesh, level.nodes[size_t(node.extensions.at("MSFT_lod").Get("ids").Get(int(k)).GetNumberAsInt())].mesh});
    for (const auto& mesh : meshes) {
        const auto& from = source.meshes[size_t(mesh.first)].primitives;
        const auto& to = level.meshes[size_t(mesh.second)].primitives;
        EXPECT_EQ(from.size(), to.size());  // no primitive left out at these levels
        for (size_t p = 0; p < std::min(from.size(), to.size()); ++p)
            if (to[p].mode == TINYGLTF_MODE_TRIANGLES)
                pairs.push_back({&from[p], &to[p]});
    }
    return pairs;
}

TEST(SourceVertexIds, NameTheSourceVerticesALevelUses) {
    TempDir dir;
    std::string input = dir.file("strip.glb");
    tinygltf::Model source = qelt_mesh_test::skinned_strip(12, 20, "skin.png");
    qelt_mesh_test::write_file(input, qelt_mesh_test::gltf_bytes(source, true));
    qelt_mesh_test::write_file(dir.file("skin.png"), "not decoded");
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* output;
        bool one_file;
    } cases[] = {
        {"one file", {}, "strip_lods.glb", true},
        {"one file, float", {"--vertex-encoding", "float"}, "strip_lods.glb", true},
        {"file of one level", {"--separate"}, "strip_lod2.glb", false},
        {"file of one level, source's vertices", {"--separate", "--keep-vertices"}, "strip_lod2.glb", false},
    };
    for (const auto& c : cases) {
        for (bool asked : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (asked ? ", asked" : ", not asked"));
            std::string out = dir.file(std::string(asked ? "ids_" : "plain_") + std::to_string(&c - cases));
            std::vector<std::string> args = c.args;
            if (asked)
                args.push_back("--source-vertex-ids");
            for (const char* arg : {"--lods", "0.5,0.2", "-o"})
                args.push_back(arg);
            args.push_back(out);
            args.push_back(input);
            qelt_test::ProcessResult result = qelt_mesh_test::run_lod_mesh(args);
            ASSERT_EQ(result.status, 0) << result.err;
            tinygltf::Model level;
            ASSERT_TRUE(qelt_mesh_test::load_gltf(out + "/" + c.output, level));
            size_t named = 0;
            for (const auto& pair : level_primitives(source, level, c.one_file)) {
                const tinygltf::Primitive& from = *pair.first;
                const tinygltf::Primitive& to = *pair.second;
                // A file of one level always has vertices of its own.
                bool own = !c.one_file || to.attributes.at("POSITION") != from.attributes.at("POSITION");
                ASSERT_EQ(to.attributes.count(kIds) == 1, asked && own);
                if (!to.attributes.count(kIds))
                    continue;
                ++named;
                const tinygltf::Accessor& accessor = level.accessors[size_t(to.attributes.at(kIds))];
                EXPECT_EQ(accessor.componentType, TINYGLTF_COMPONENT_TYPE_FLOAT);
                EXPECT_EQ(accessor.type, TINYGLTF_TYPE_SCALAR);
                EXPECT_FALSE(accessor.normalized);
                std::vector<float> ids = values(level, to.attributes.at(kIds));
                std::vector<float> joints = values(level, to.attributes.at("JOINTS_0"));
                std::vector<float> source_joints = values(source, from.attributes.at("JOINTS_0"));
                size_t count = source.accessors[size_t(from.attributes.at("POSITION"))].count;
                ASSERT_EQ(ids.size(), level.accessors[size_t(to.attributes.at("POSITION"))].count);
                // Ascending source vertices, each carrying that vertex's
                // joints, each used by a triangle.
                std::vector<bool> used(ids.size(), false);
                for (float index : values(level, to.indices))
                    used[size_t(index)] = true;
                for (size_t i = 0; i < ids.size(); ++i) {
                    ASSERT_EQ(ids[i], std::floor(ids[i]));
                    ASSERT_LT(ids[i], float(count));
                    if (i > 0) {
                        ASSERT_LT(ids[i - 1], ids[i]);
                    }
                    for (size_t j = 0; j < 4; ++j)
                        ASSERT_EQ(joints[4 * i + j], source_joints[4 * size_t(ids[i]) + j]) << "vertex " << i;
                    EXPECT_TRUE(used[i]) << "vertex " << i;
                }
            }
            EXPECT_EQ(named > 0, asked);
        }
    }
    // The option is in the stamp: levels written without it are not up to
    // date for a run with it.
    qelt_test::ProcessResult again = qelt_mesh_test::run_lod_mesh(
        {"--source-vertex-ids", "--lods", "0.5,0.2", "-o", dir.file("plain_0"), input});
    EXPECT_EQ(again.status, 2);
    EXPECT_EQ(again.err, "qelt-lod-mesh: " + dir.file("plain_0/strip_lods.glb") + " exists (give --force to replace it)\n");
}

}  // namespace

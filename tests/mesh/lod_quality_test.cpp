// What makes levels good beyond the round trip: welding split corners,
// simplifying meshes of one skin together, and the deviation measure the
// summary reports.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <set>

#include "mesh/run/balance_targets.h"
#include "mesh/requests/build_requests.h"
#include "mesh/levels/level_deviation.h"
#include "mesh/requests/weld.h"
#include "mesh/write/gltf_buffer.h"
#include "level_summary.h"
#include "mesh_fixtures.h"
#include "mesh_test_files.h"
#include "process/run_tool.h"
#include "mesh/levels/level_triangles.h"
#include "mesh/run/level_targets.h"

namespace {

using qelt_mesh::MeshModel;
using qelt_mesh::MeshPart;
using qelt_mesh::PartIndices;

const double kPi = 3.14159265358979323846;

// A UV sphere as a part: normals, one texture coordinate set, a skin of
// two joints blended by height. Rings from first_ring to last_ring only
// (of rings), so that two parts can make one sphere; with split_corners,
// every triangle has corners of its own, equal in every value to its
// neighbours'.
MeshPart sphere_part(const float centre[3], float radius, int rings, int segments, int first_ring, int last_ring,
                     bool split_corners) {
    MeshPart part;
    part.texcoords.resize(1);
    part.skin.slots = 2;
    auto add_vertex = [&](int ring, int segment) {
        // The seam's two columns share positions exactly.
        double theta = kPi * ring / rings, phi = 2 * kPi * (segment % segments) / segments;
        float normal[3] = {static_cast<float>(std::sin(theta) * std::cos(phi)), static_cast<float>(std::cos(theta)),
                           static_cast<float>(std::sin(theta) * std::sin(phi))};
        if (ring == 0 || ring == rings)
            normal[0] = normal[2] = 0.0f;  // the poles: one point however reached
        for (int axis = 0; axis < 3; ++axis) {
            part.positions.push_back(centre[axis] + radius * normal[axis]);
            part.normals.push_back(normal[axis]);
        }
        part.texcoords[0].push_back(static_cast<float>(segment) / static_cast<float>(segments));
        part.texcoords[0].push_back(static_cast<float>(ring) / static_cast<float>(rings));
        float up = static_cast<float>(ring) / static_cast<float>(rings);
        part.skin.joints.insert(part.skin.joints.end(), {0, 1});
        part.skin.weights.insert(part.skin.weights.end(), {1.0f - up, up});
        return static_cast<uint32_t>(part.vertex_count() - 1);
    };
    std::map<std::pair<int, int>, uint32_t> shared;
    auto corner = [&](int ring, int segment) {
        if (split_corners)
            return add_vertex(ring, segment);
        auto found = shared.find({ring, segment});
        if (found != shared.end())
            return found->second;
        return shared[{ring, segment}] = add_vertex(ring, segment);
    };
    for (int ring = first_ring; ring < last_ring; ++ring) {
        for (int segment = 0; segment < segments; ++segment) {
            int quad[4][2] = {{ring, segment}, {ring + 1, segment}, {ring + 1, segment + 1}, {ring, segment + 1}};
            int triangles[2][3] = {{0, 1, 2}, {0, 2, 3}};
            for (const auto& triangle : triangles) {
                if ((ring == 0 && triangle[1] == 2) || (ring + 1 == rings && triangle[1] == 1))
                    continue;  // the sliver at a pole
                for (int c : triangle)
                    part.indices.push_back(corner(quad[c][0], quad[c][1]));
            }
        }
    }
    return part;
}

// Runs the real tool on each request at ratio and maps the result back.
PartIndices simplify(const MeshModel& model, const qelt_mesh::RequestSettings& settings, double ratio,
                     std::vector<qelt_mesh::MeshRequest>* built = nullptr) {
    std::vector<qelt_mesh::MeshRequest> requests;
    EXPECT_EQ(qelt_mesh::build_requests(model, settings, requests), "");
    size_t total = 0;
    for (const qelt_mesh::MeshRequest& request : requests)
        total += request.request.indices.size() / 3;
    qelt_mesh::LevelTarget level;
    level.ratio = ratio;
    PartIndices indices(model.parts.size());
    for (qelt_mesh::MeshRequest& request : requests) {
        qelt::LodRequest sent = request.request;
        sent.target_index_count = qelt_mesh::target_index_count(level, request, total);
        qelt::ToolRun run = qelt::run_tool(qelt_mesh_test::tool_path(), sent);
        EXPECT_EQ(run.failure, "");
        qelt_mesh::add_level_triangles(request, run.response.indices, indices);
    }
    if (built)
        *built = std::move(requests);
    return indices;
}

size_t triangle_count(const PartIndices& level) {
    size_t count = 0;
    for (const std::vector<uint32_t>& part : level)
        count += part.size() / 3;
    return count;
}

TEST(Weld, MergesOnlyVerticesEqualInEverythingALevelKeeps) {
    // Three vertices at one place; vertex 2 differs only in its key (say a
    // morph target's delta), vertex 3 only in a normal's sign of zero.
    MeshPart part;
    part.positions = {1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3};
    part.normals = {0, 1, 0, 0, 1, 0, 0, 1, 0, -0.0f, 1, 0};
    part.vertex_key_size = 1;
    part.vertex_keys = {7, 7, 8, 7};
    part.indices = {0, 1, 2, 1, 2, 3};
    EXPECT_EQ(qelt_mesh::weld_vertices(part), (std::vector<uint32_t>{0, 0, 2, 3}));
}

TEST(Weld, SplitCornerGltfIsReducedAndKeepsEveryValueExactly) {
    qelt_mesh_test::TempDir dir;
    const float centre[3] = {0, 0, 0};
    MeshPart sphere = sphere_part(centre, 1.0f, 12, 24, 0, 12, true);
    // A morph target that moves every corner of one vertex alike, so welding
    // stays possible, and the file's exact bytes to compare with.
    tinygltf::Model model;
    model.asset.version = "2.0";
    tinygltf::Buffer buffer;
    auto add_floats = [&](const std::vector<float>& values, int type, size_t components) {
        size_t offset = buffer.data.size();
        buffer.data.resize(offset + values.size() * 4);
        std::memcpy(&buffer.data[offset], values.data(), values.size() * 4);
        tinygltf::BufferView view;
        view.buffer = 0;
        view.byteOffset = offset;
        view.byteLength = values.size() * 4;
        model.bufferViews.push_back(view);
        tinygltf::Accessor accessor;
        accessor.bufferView = static_cast<int>(model.bufferViews.size() - 1);
        accessor.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
        accessor.type = type;
        accessor.count = values.size() / components;
        if (type == TINYGLTF_TYPE_VEC3) {
            accessor.minValues = {1e9, 1e9, 1e9};
            accessor.maxValues = {-1e9, -1e9, -1e9};
            for (size_t i = 0; i < values.size(); ++i) {
                accessor.minValues[i % 3] = std::min(accessor.minValues[i % 3], static_cast<double>(values[i]));
                accessor.maxValues[i % 3] = std::max(accessor.maxValues[i % 3], static_cast<double>(values[i]));
            }
        }
        model.accessors.push_back(accessor);
        return static_cast<int>(model.accessors.size() - 1);
    };
    std::vector<float> delta;
    for (size_t v = 0; v < sphere.vertex_count(); ++v)
        delta.insert(delta.end(), {0.0f, sphere.positions[3 * v + 1] > 0 ? 0.25f : 0.0f, 0.0f});
    tinygltf::Primitive primitive;
    primitive.mode = TINYGLTF_MODE_TRIANGLES;
    primitive.attributes["POSITION"] = add_floats(sphere.positions, TINYGLTF_TYPE_VEC3, 3);
    primitive.attributes["NORMAL"] = add_floats(sphere.normals, TINYGLTF_TYPE_VEC3, 3);
    primitive.attributes["TEXCOORD_0"] = add_floats(sphere.texcoords[0], TINYGLTF_TYPE_VEC2, 2);
    primitive.targets.push_back({{"POSITION", add_floats(delta, TINYGLTF_TYPE_VEC3, 3)}});
    model.buffers.push_back(buffer);
    model.meshes.emplace_back();
    model.meshes[0].primitives.push_back(primitive);
    model.meshes[0].weights = {0.0};
    model.nodes.emplace_back();
    model.nodes[0].mesh = 0;
    model.scenes.emplace_back();
    model.scenes[0].nodes = {0};
    std::string input = dir.file("split.glb");
    qelt_mesh_test::write_file(input, qelt_mesh_test::gltf_bytes(model, true));

    qelt_test::ProcessResult result =
        qelt_mesh_test::run_lod_mesh({"--separate", "--keep-vertices", "--lods", "0.5,0.25", "-o", dir.path(), input});
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<std::string> source_corners = qelt_mesh_test::gltf_corners(model, model.meshes[0].primitives[0]);
    std::set<std::string> known(source_corners.begin(), source_corners.end());
    const size_t wanted[] = {source_corners.size() / 3 / 2, source_corners.size() / 3 / 4};
    for (int l = 1; l <= 2; ++l) {
        tinygltf::Model level;
        ASSERT_TRUE(qelt_mesh_test::load_gltf(dir.file("split_lod" + std::to_string(l) + ".glb"), level));
        std::vector<std::string> corners = qelt_mesh_test::gltf_corners(level, level.meshes[0].primitives[0]);
        EXPECT_LE(corners.size() / 3, wanted[l - 1] + 1) << "level " << l;
        EXPECT_GT(corners.size() / 3, wanted[l - 1] / 2) << "level " << l;
        for (const std::string& corner : corners)
            ASSERT_TRUE(known.count(corner)) << "level " << l << " has a corner the source does not";
    }
}

// A flat-shaded surface has every edge split by normals alone. Without
// normals in the request those corners weld, so the level reaches its
// target, and each corner written is the source vertex whose normal suits
// its triangle.
TEST(Weld, HardEdgesWeldAndEachCornerKeepsTheNormalOfItsFace) {
    const float centre[3] = {0, 0, 0};
    MeshPart sphere = sphere_part(centre, 1.0f, 12, 24, 0, 12, true);
    auto face_normal = [](const float* a, const float* b, const float* c, float out[3]) {
        float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        out[0] = e1[1] * e2[2] - e1[2] * e2[1];
        out[1] = e1[2] * e2[0] - e1[0] * e2[2];
        out[2] = e1[0] * e2[1] - e1[1] * e2[0];
        float length = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
        for (int axis = 0; axis < 3; ++axis)
            out[axis] /= length;
    };
    for (size_t t = 0; t < sphere.indices.size(); t += 3) {
        float n[3];
        const uint32_t* v = &sphere.indices[t];
        face_normal(&sphere.positions[3 * v[0]], &sphere.positions[3 * v[1]], &sphere.positions[3 * v[2]], n);
        for (int c = 0; c < 3; ++c)
            std::memcpy(&sphere.normals[3 * v[c]], n, sizeof n);
    }
    MeshModel model;
    model.mesh_labels = {"the mesh"};
    model.parts.push_back(sphere);
    size_t source = sphere.indices.size() / 3;

    qelt_mesh::RequestSettings settings;
    PartIndices level = simplify(model, settings, 0.25);
    EXPECT_LE(triangle_count(level), source / 4 + 1);
    EXPECT_GT(triangle_count(level), source / 4 * 9 / 10);
    // Every corner's normal is, of the source's normals of vertices equal
    // to it but for the normal, the one nearest the level's face.
    auto shape_of = [&](uint32_t v) {
        return std::vector<float>{sphere.positions[3 * v], sphere.positions[3 * v + 1], sphere.positions[3 * v + 2],
                                  sphere.texcoords[0][2 * v], sphere.texcoords[0][2 * v + 1]};
    };
    std::map<std::vector<float>, std::vector<const float*>> normals_at;
    for (uint32_t v = 0; v < sphere.vertex_count(); ++v)
        normals_at[shape_of(v)].push_back(&sphere.normals[3 * v]);
    auto dot = [](const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    const std::vector<uint32_t>& kept = level[0];
    for (size_t t = 0; t < kept.size(); t += 3) {
        float n[3];
        face_normal(&sphere.positions[3 * kept[t]], &sphere.positions[3 * kept[t + 1]],
                    &sphere.positions[3 * kept[t + 2]], n);
        for (int c = 0; c < 3; ++c) {
            float best = -2.0f;
            for (const float* candidate : normals_at[shape_of(kept[t + c])])
                best = std::max(best, dot(candidate, n));
            ASSERT_GE(dot(&sphere.normals[3 * kept[t + c]], n), best - 1e-5f) << "triangle " << t / 3;
        }
    }

    // With normals weighed the hard edges still weld (the request holds
    // their mean normal) and the level reaches its target; with hard edges
    // kept apart each is a seam again: no corner welds across it and the
    // level stops far above its target.
    qelt_mesh::RequestSettings weighed, kept_apart;
    weighed.weights.normal = 0.5f;
    kept_apart.weld_hard_edges = false;
    EXPECT_LE(triangle_count(simplify(model, weighed, 0.25)), source / 4 + 1);
    EXPECT_GT(triangle_count(simplify(model, kept_apart, 0.25)), source / 2);
}

// Edges (by corner positions) that only one triangle of the level has.
size_t open_edges(const MeshModel& model, const PartIndices& level) {
    std::vector<float> corners;
    for (size_t p = 0; p < level.size(); ++p)
        for (uint32_t v : level[p])
            corners.insert(corners.end(), &model.parts[p].positions[3 * size_t(v)],
                           &model.parts[p].positions[3 * size_t(v)] + 3);
    return qelt_mesh_test::open_edges(corners);
}

TEST(Grouping, MeshesOfOneSkinKeepTheirSharedBorderClosed) {
    // A closed sphere cut at the equator into two meshes with one skin, like
    // a torso and legs: their border vertices coincide but are their own.
    const float centre[3] = {0, 0, 0};
    MeshModel model;
    model.mesh_labels = {"mesh 'Torso'", "mesh 'Legs'"};
    model.parts.push_back(sphere_part(centre, 1.0f, 24, 48, 0, 12, false));
    model.parts.push_back(sphere_part(centre, 1.0f, 24, 48, 12, 24, false));
    model.parts[1].mesh = 1;
    model.mesh_skins = {{0}, {0}};
    ASSERT_EQ(open_edges(model, {model.parts[0].indices, model.parts[1].indices}), 0u);

    struct Case {
        qelt_mesh::GroupBy group;
        size_t requests;
        bool closed;
    };
    const Case cases[] = {{qelt_mesh::GroupBy::kSkin, 1, true}, {qelt_mesh::GroupBy::kMesh, 2, false}};
    for (const Case& c : cases) {
        qelt_mesh::RequestSettings settings;
        settings.group = c.group;
        bool all_closed = true;
        for (double ratio : {0.5, 0.25, 0.1}) {
            std::vector<qelt_mesh::MeshRequest> requests;
            PartIndices level = simplify(model, settings, ratio, &requests);
            EXPECT_EQ(requests.size(), c.requests);
            EXPECT_FALSE(level[0].empty());
            EXPECT_FALSE(level[1].empty());
            all_closed = all_closed && open_edges(model, level) == 0;
        }
        EXPECT_EQ(all_closed, c.closed) << (c.group == qelt_mesh::GroupBy::kSkin ? "skin" : "mesh");
    }
}

TEST(Grouping, SeveralMeshesPastTheLimitAreRefusedWithTheWayOut) {
    MeshModel model;
    model.mesh_labels = {"mesh 'A'", "mesh 'B'"};
    const float centre[3] = {0, 0, 0};
    // Split corners that differ (texture coordinates per triangle) cannot
    // be welded: 3 vertices a triangle.
    for (size_t m = 0; m < 2; ++m) {
        MeshPart part = sphere_part(centre, 1.0f, 2, 3, 0, 2, true);
        part.mesh = m;
        part.positions.resize(3 * 600000, 0.0f);
        part.indices.clear();
        for (uint32_t v = 0; v < 600000; ++v)
            part.indices.push_back(v);
        part.normals.clear();
        part.texcoords.assign(1, std::vector<float>(2 * 600000));
        for (size_t v = 0; v < 600000; ++v)
            part.texcoords[0][2 * v] = static_cast<float>(v);
        part.skin = {};
        model.parts.push_back(part);
    }
    model.mesh_skins = {{3}, {3}};
    std::vector<qelt_mesh::MeshRequest> requests;
    EXPECT_EQ(qelt_mesh::build_requests(model, {}, requests),
              "the meshes of one skin (mesh 'A', mesh 'B') has 1200000 vertices, more than the limit of 1000000 "
              "(--group mesh simplifies them one by one)");
    qelt_mesh::RequestSettings by_mesh;
    by_mesh.group = qelt_mesh::GroupBy::kMesh;
    requests.clear();
    EXPECT_EQ(qelt_mesh::build_requests(model, by_mesh, requests), "");
    EXPECT_EQ(requests.size(), 2u);
}

// Squared distance to a triangle by brute force: the plane's foot when
// inside, else the nearest point of the three edges.
double reference_distance(const double p[3], const double* a, const double* b, const double* c) {
    auto sub = [](const double* x, const double* y, double* out) {
        for (int i = 0; i < 3; ++i)
            out[i] = x[i] - y[i];
    };
    auto dot = [](const double* x, const double* y) { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; };
    auto segment = [&](const double* s, const double* e) {
        double d[3], w[3];
        sub(e, s, d);
        sub(p, s, w);
        double t = dot(d, d) > 0 ? std::min(1.0, std::max(0.0, dot(w, d) / dot(d, d))) : 0.0;
        double q[3] = {s[0] + t * d[0] - p[0], s[1] + t * d[1] - p[1], s[2] + t * d[2] - p[2]};
        return std::sqrt(dot(q, q));
    };
    double best = std::min({segment(a, b), segment(b, c), segment(c, a)});
    double u[3], v[3], w[3];
    sub(b, a, u);
    sub(c, a, v);
    sub(p, a, w);
    double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    double nn = dot(n, n);
    if (nn > 0) {
        double height = dot(w, n) / nn;
        double foot[3] = {p[0] - height * n[0], p[1] - height * n[1], p[2] - height * n[2]};
        double fa[3], fb[3], fc[3], ab[3], bc[3], ca[3];
        sub(foot, a, fa);
        sub(foot, b, fb);
        sub(foot, c, fc);
        sub(b, a, ab);
        sub(c, b, bc);
        sub(a, c, ca);
        auto side = [&](const double* e, const double* f) {
            double x[3] = {e[1] * f[2] - e[2] * f[1], e[2] * f[0] - e[0] * f[2], e[0] * f[1] - e[1] * f[0]};
            return dot(x, n);
        };
        if (side(ab, fa) >= 0 && side(bc, fb) >= 0 && side(ca, fc) >= 0)
            best = std::min(best, std::fabs(height) * std::sqrt(nn));
    }
    return best;
}

TEST(LevelDeviation, KnownAnswersAndBruteForce) {
    // A pyramid of height 2 over the unit square; its level is the base:
    // the apex is 2 away, the corners 0, so the mean over 5 vertices is 0.4.
    MeshModel pyramid;
    MeshPart part;
    part.positions = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0.5f, 0.5f, 2};
    part.indices = {0, 1, 4, 1, 2, 4, 2, 3, 4, 3, 0, 4};
    pyramid.parts.push_back(part);
    qelt_mesh::LevelDeviation d = qelt_mesh::level_deviation(pyramid, {{0, 1, 2, 0, 2, 3}}, {});
    EXPECT_DOUBLE_EQ(d.max, 2.0);
    EXPECT_DOUBLE_EQ(d.mean, 0.4);
    EXPECT_EQ(d.vertices, 5u);
    d = qelt_mesh::level_deviation(pyramid, {{}}, {});
    EXPECT_TRUE(std::isinf(d.max) && std::isinf(d.mean));

    // Random source points (some far outside the level) against a random
    // level, of a second part: the grid search must find what trying every
    // triangle finds.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f), wide(-3.0f, 4.0f);
    MeshModel model;
    model.parts.resize(2);
    for (int v = 0; v < 600; ++v)
        for (int axis = 0; axis < 3; ++axis)
            model.parts[0].positions.push_back(v % 5 == 0 ? wide(random) : unit(random));
    for (uint32_t v = 0; v < 600; ++v)
        model.parts[0].indices.push_back(v);
    for (int v = 0; v < 300; ++v)
        for (int axis = 0; axis < 3; ++axis)
            model.parts[1].positions.push_back(axis == 2 ? 0.1f * unit(random) : unit(random));
    PartIndices level(2);
    for (uint32_t t = 0; t < 100; ++t)
        level[1].insert(level[1].end(), {3 * t, 3 * t + 1, 3 * t + 2});
    double max = 0, sum = 0;
    for (size_t v = 0; v < 600; ++v) {
        double p[3] = {model.parts[0].positions[3 * v], model.parts[0].positions[3 * v + 1],
                       model.parts[0].positions[3 * v + 2]};
        double best = INFINITY;
        for (size_t t = 0; t < 100; ++t) {
            double corner[3][3];
            for (int c = 0; c < 3; ++c)
                for (int axis = 0; axis < 3; ++axis)
                    corner[c][axis] = model.parts[1].positions[3 * (3 * t + c) + axis];
            best = std::min(best, reference_distance(p, corner[0], corner[1], corner[2]));
        }
        max = std::max(max, best);
        sum += best;
    }
    d = qelt_mesh::level_deviation(model, level, {0});
    EXPECT_NEAR(d.max, max, 1e-5);
    EXPECT_NEAR(d.mean, sum / 600, 1e-5);
    EXPECT_EQ(d.vertices, 600u);
    // The largest alone (what the summary reports) passes over vertices
    // that cannot change it: the same figure.
    EXPECT_EQ(qelt_mesh::level_deviation(model, level, {0}, nullptr, false).max, d.max);
}

}  // namespace

namespace {

TEST(QualityFailures, ThroughTheBinary) {
    qelt_mesh_test::TempDir dir;
    std::string input = dir.file("in.obj");
    // Three "v" entries of one value: one vertex once welded.
    qelt_mesh_test::write_file(input, "v 0 0 0\nv 0 0 0\nv 0 0 0\nf 1 2 3\n");
    struct Case {
        std::vector<std::string> args;
        std::string line;
    };
    const Case cases[] = {
        {{"--group", "node", input}, "qelt-lod-mesh: --group takes skin or mesh: 'node'\n"},
        {{"--small-part-size", "1500", input}, "qelt-lod-mesh: --small-part-size takes a factor from 0 to 1000: '1500'\n"},
        {{"--small-part-size=-0.1", input}, "qelt-lod-mesh: --small-part-size takes a factor from 0 to 1000: '-0.1'\n"},
        {{"-o", dir.path(), input}, "qelt-lod-mesh: " + input + ": the mesh has fewer than 3 distinct vertices\n"},
    };
    for (const Case& c : cases) {
        qelt_test::ProcessResult result = qelt_mesh_test::run_lod_mesh(c.args);
        EXPECT_EQ(result.status, 2) << c.args[0];
        EXPECT_EQ(result.err, c.line);
        EXPECT_EQ(result.out, "");
    }
    EXPECT_EQ(qelt_mesh_test::list_dir(dir.path()), (std::vector<std::string>{"in.obj"}));
}

}  // namespace

namespace {

// A glTF with a mesh per part (positions and triangles only), each drawn by
// a node of its own.
tinygltf::Model meshes_model(const std::vector<MeshPart>& parts) {
    tinygltf::Model model;
    model.asset.version = "2.0";
    model.buffers.emplace_back();
    model.scenes.emplace_back();
    auto add_view = [&](const void* data, size_t bytes) {
        const auto* start = static_cast<const unsigned char*>(data);
        return qelt_mesh::add_buffer_view(model, 0, {start, start + bytes}, 0, 0);
    };
    for (const MeshPart& part : parts) {
        tinygltf::Accessor positions;
        positions.bufferView = add_view(part.positions.data(), part.positions.size() * 4);
        positions.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
        positions.type = TINYGLTF_TYPE_VEC3;
        positions.count = part.vertex_count();
        positions.minValues = {1e9, 1e9, 1e9};
        positions.maxValues = {-1e9, -1e9, -1e9};
        for (size_t i = 0; i < part.positions.size(); ++i) {
            positions.minValues[i % 3] = std::min(positions.minValues[i % 3], static_cast<double>(part.positions[i]));
            positions.maxValues[i % 3] = std::max(positions.maxValues[i % 3], static_cast<double>(part.positions[i]));
        }
        model.accessors.push_back(positions);
        tinygltf::Accessor indices;
        indices.bufferView = add_view(part.indices.data(), part.indices.size() * 4);
        indices.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
        indices.type = TINYGLTF_TYPE_SCALAR;
        indices.count = part.indices.size();
        model.accessors.push_back(indices);
        tinygltf::Primitive primitive;
        primitive.mode = TINYGLTF_MODE_TRIANGLES;
        primitive.attributes["POSITION"] = static_cast<int>(model.accessors.size() - 2);
        primitive.indices = static_cast<int>(model.accessors.size() - 1);
        model.meshes.emplace_back();
        model.meshes.back().primitives.push_back(primitive);
        model.nodes.emplace_back();
        model.nodes.back().mesh = static_cast<int>(model.meshes.size() - 1);
        model.scenes[0].nodes.push_back(static_cast<int>(model.nodes.size() - 1));
    }
    return model;
}

}  // namespace

// Between meshes simplified apart, a level is shared by one error
// threshold: a flat panel gives up nearly all its triangles before a curved
// part beside it loses any shape, where sharing by size would take a
// quarter of each; the level's total stays on target either way.
TEST(Balance, FlatMeshGivesUpMoreThanACurvedOne) {
    qelt_mesh_test::TempDir dir;
    MeshPart panel;
    const int n = 20;
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x)
            panel.positions.insert(panel.positions.end(),
                                   {static_cast<float>(x) / 10.0f - 1.0f, static_cast<float>(y) / 10.0f - 1.0f, -2.0f});
    for (uint32_t y = 0; y < n; ++y) {
        for (uint32_t x = 0; x < n; ++x) {
            uint32_t a = y * (n + 1) + x, b = a + 1, c = a + n + 1, d = c + 1;
            panel.indices.insert(panel.indices.end(), {a, b, d, a, d, c});
        }
    }
    const float centre[3] = {0, 0, 0};
    MeshPart ball = sphere_part(centre, 1.0f, 16, 32, 0, 16, false);
    std::string input = dir.file("two.glb");
    qelt_mesh_test::write_file(input, qelt_mesh_test::gltf_bytes(meshes_model({panel, ball}), true));
    const double flat = static_cast<double>(panel.indices.size() / 3), round = static_cast<double>(ball.indices.size() / 3);

    struct Case {
        const char* flag;
        bool balanced;
    };
    for (const Case& c : {Case{"--force", true}, Case{"--no-balance", false}}) {
        qelt_test::ProcessResult result = qelt_mesh_test::run_lod_mesh(
            {"--separate", "--force", c.flag, "--lods", "0.25", "-o", dir.file("out"), input});
        ASSERT_EQ(result.status, 0) << result.err;
        tinygltf::Model level;
        ASSERT_TRUE(qelt_mesh_test::load_gltf(dir.file("out/two_lod1.glb"), level));
        size_t kept[2] = {0, 0};
        for (size_t m = 0; m < 2; ++m)
            for (const tinygltf::Primitive& primitive : level.meshes[m].primitives)
                kept[m] += level.accessors[static_cast<size_t>(primitive.indices)].count / 3;
        EXPECT_NEAR(static_cast<double>(kept[0] + kept[1]), (flat + round) / 4.0, (flat + round) * 0.02) << c.flag;
        if (c.balanced) {
            EXPECT_LT(static_cast<double>(kept[0]), flat / 4.0 / 3.0);
            EXPECT_GT(static_cast<double>(kept[1]), round / 4.0 * 1.5);
        } else {
            EXPECT_NEAR(static_cast<double>(kept[0]), flat / 4.0, 2.0);
        }
    }

    // A mesh that two nodes draw counts twice, in the source and the level.
    tinygltf::Model twice = meshes_model({panel, ball});
    twice.nodes.emplace_back();
    twice.nodes.back().mesh = 1;
    twice.scenes[0].nodes.push_back(static_cast<int>(twice.nodes.size() - 1));
    qelt_mesh_test::write_file(input, qelt_mesh_test::gltf_bytes(twice, true));
    qelt_test::ProcessResult result =
        qelt_mesh_test::run_lod_mesh({"--separate", "--force", "--lods", "0.25", "-o", dir.file("out"), input});
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<qelt_mesh_test::LevelLine> rows = qelt_mesh_test::summary_rows(result.out);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(static_cast<double>(rows[0].triangles), flat + 2 * round);
    EXPECT_NEAR(static_cast<double>(rows[1].triangles), (flat + 2 * round) / 4.0, (flat + 2 * round) * 0.02);
}

TEST(Balance, SharesFollowTheProbesAndAddUpToTheTarget) {
    // Two requests probed at three thresholds; the first loses triangles
    // sooner than the second.
    const std::vector<std::vector<size_t>> probed = {{100, 100}, {20, 90}, {2, 10}};
    const std::vector<size_t> least = {1, 1}, full = {100, 100};
    struct Case {
        size_t target;
        std::vector<size_t> shares;
    };
    const Case cases[] = {
        {200, {100, 100}},  // the first probe itself
        {155, {60, 95}},    // halfway between the first two
        {110, {20, 90}},    // the second probe
        {12, {2, 10}},      // the last
        {11, {}},           // below every probe: not bracketed
    };
    for (const Case& c : cases)
        EXPECT_EQ(qelt_mesh::balanced_shares(probed, c.target, least, full, {}), c.shares) << c.target;
    EXPECT_EQ(qelt_mesh::probed_total({0, 500}, least, full, {}), 101u);
    // The second drawn three times: its triangles count thrice.
    EXPECT_EQ(qelt_mesh::probed_total({0, 500}, least, full, {1, 3}), 301u);
    EXPECT_EQ(qelt_mesh::balanced_shares(probed, 345, least, full, {1, 3}), (std::vector<size_t>{60, 95}));
}

// Measures the levels qelt-lod-mesh would make of one file: for each level
// and setting, the triangles kept and the deviation from the source
// (mesh/level_deviation), with the tool's time and the measure's own.
//
//   qelt_lod_quality [--skin-weight W]... [--synthetic-skin N] FILE RATIO...
//
// --synthetic-skin N gives an unskinned file a smooth skin of N joints
// placed along the mesh's longest axis, as a stand-in rig.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "mesh/requests/build_requests.h"
#include "mesh/levels/level_deviation.h"
#include "files/file_access.h"
#include "mesh/mesh_file.h"
#include "process/run_tool.h"
#include "mesh/read/read_mesh.h"
#include "mesh/plan/input_list.h"
#include "mesh/run/level_targets.h"
#include "mesh/levels/level_triangles.h"

namespace {

// The steady clock is not moved by changes to the system time, so the difference stays a true
// duration.
double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Joints spread along the part's longest axis; each vertex weighs the two
// nearest by distance.
void add_synthetic_skin(qelt_mesh::MeshPart& part, size_t joints) {
    // Starting from the infinities lets the first vertex set both bounds, whatever the sign of its
    // coordinates.
    float low[3] = {INFINITY, INFINITY, INFINITY}, high[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (size_t v = 0; v < part.vertex_count(); ++v)
        for (size_t a = 0; a < 3; ++a) {
            low[a] = std::min(low[a], part.positions[3 * v + a]);
            high[a] = std::max(high[a], part.positions[3 * v + a]);
        }
    // The comparison is strict, so a tie keeps the lower axis: extents 2, 5, 5 choose axis 1.
    size_t axis = 0;
    for (size_t a = 1; a < 3; ++a)
        if (high[a] - low[a] > high[axis] - low[axis])
            axis = a;
    // Two slots per vertex: the loop below appends two joints and two weights for each vertex in
    // order, so in a part without a skin the pair of vertex v lies at 2 * v.
    part.skin.slots = 2;
    for (size_t v = 0; v < part.vertex_count(); ++v) {
        // Maps the vertex's place on the axis to 0 .. joints - 1. With 5 joints on an axis from 0
        // to 10, position 6 gives t = 2.4, so j = 2 and w = 0.4: joint 2 weighs 0.6 and joint 3
        // weighs 0.4.
        double t = static_cast<double>(part.positions[3 * v + axis] - low[axis]) / (high[axis] - low[axis]) *
                   static_cast<double>(joints - 1);
        // At the far end t is joints - 1, and j + 1 would name a joint that does not exist. The
        // clamp gives j = joints - 2 and w = 1 there, which puts the full weight on the last
        // joint. It needs joints >= 2, which main checks before the call.
        size_t j = std::min(static_cast<size_t>(t), joints - 2);
        float w = static_cast<float>(t - static_cast<double>(j));
        part.skin.joints.insert(part.skin.joints.end(), {static_cast<uint32_t>(j), static_cast<uint32_t>(j + 1)});
        part.skin.weights.insert(part.skin.weights.end(), {1.0f - w, w});
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<float> skin_weights;
    size_t synthetic = 0;
    int at = 1;
    // Options come as a flag and its value, hence the step of 2 and the test that argv[at + 1]
    // exists. When the loop ends, at is the index of FILE and the ratios follow it.
    for (; at + 1 < argc && argv[at][0] == '-'; at += 2) {
        std::string flag = argv[at];
        if (flag == "--skin-weight")
            skin_weights.push_back(std::strtof(argv[at + 1], nullptr));
        else if (flag == "--synthetic-skin")
            synthetic = std::strtoul(argv[at + 1], nullptr, 10);
        else
            break;
    }
    if (at + 1 >= argc) {
        std::fprintf(stderr, "usage: qelt_lod_quality [--skin-weight W]... "
                             "[--synthetic-skin N] FILE RATIO...\n");
        return 2;
    }
    // Without --skin-weight the table is made once, with the library's default weight.
    if (skin_weights.empty())
        skin_weights.push_back(qelt_mesh::AttributeWeights().skin);
    std::string path = argv[at];
    qelt_mesh::MeshFile file;
    qelt_mesh::FileAccessPolicy policy;
    // The folder has to be in the policy before the read, because names inside the mesh file are
    // resolved against it and refused outside it.
    std::string fault = qelt_mesh::set_input_folder(path, policy);
    if (fault.empty())
        fault = qelt_mesh::read_mesh_file(path, qelt_mesh::format_of(path), policy, file);
    if (!fault.empty()) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), fault.c_str());
        return 2;
    }
    // Parts that already have a skin keep it. A count below 2 adds nothing, since each vertex
    // needs a pair of joints.
    if (synthetic >= 2)
        for (qelt_mesh::MeshPart& part : file.model.parts)
            if (part.skin.slots == 0)
                add_synthetic_skin(part, synthetic);

    std::printf("| skin weight | ratio | triangles | max deviation | mean deviation | tool s | measure s |\n"
                "| --- | --- | --- | --- | --- | --- | --- |\n");
    for (float skin : skin_weights) {
        // The skin weight is part of the settings the requests are built from, so they are built
        // again for each weight and then shared by all its ratios.
        qelt_mesh::RequestSettings settings;
        settings.weights.skin = skin;
        std::vector<qelt_mesh::MeshRequest> requests;
        fault = qelt_mesh::build_requests(file.model, settings, requests);
        if (!fault.empty()) {
            std::fprintf(stderr, "%s: %s\n", path.c_str(), fault.c_str());
            return 2;
        }
        // Source triangles over all requests, handed to target_index_count along with each single
        // request.
        size_t total = 0;
        for (const qelt_mesh::MeshRequest& r : requests)
            total += r.request.indices.size() / 3;
        for (int i = at + 1; i < argc; ++i) {
            qelt_mesh::LevelTarget level;
            level.ratio = std::strtod(argv[i], nullptr);
            qelt_mesh::PartIndices indices(file.model.parts.size());
            auto start = std::chrono::steady_clock::now();
            for (qelt_mesh::MeshRequest& r : requests) {
                // A copy, so that the target set for this ratio does not stay in the request used
                // for the next one. The copying and the gathering of triangles count towards the
                // tool time as well as the run itself.
                qelt::LodRequest sent = r.request;
                sent.target_index_count = qelt_mesh::target_index_count(level, r, total);
                qelt::ToolRun run = qelt::run_tool(QELT_BENCH_TOOL, sent);
                if (!run.failure.empty()) {
                    std::fprintf(stderr, "%s\n", run.failure.c_str());
                    return 2;
                }
                qelt_mesh::add_level_triangles(r, run.response.indices, indices);
            }
            double tool = seconds_since(start);
            // The clock is restarted so that the measure's time excludes the tool runs.
            start = std::chrono::steady_clock::now();
            qelt_mesh::LevelDeviation d = qelt_mesh::level_deviation(file.model, indices, {});
            double measure = seconds_since(start);
            size_t triangles = 0;
            for (const std::vector<uint32_t>& part : indices)
                triangles += part.size() / 3;
            // The ratio is printed as it was typed, not as the parsed number.
            std::printf("| %g | %s | %zu | %.6g | %.6g | %.3f | %.3f |\n", skin, argv[i], triangles, d.max, d.mean,
                        tool, measure);
        }
    }
    return 0;
}

// Writes the seed corpora into the directory given as the only argument:
// in requests/, for the decoder and the whole tool, the test suite's
// requests, valid ones with varied targets, errors and options, and one of
// each refusal; in scene_*/, the scene readers' (scene_seeds.h).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "scene_seeds.h"
#include "support/meshes.h"

namespace {

using qelt::LodRequest;

bool write_seed(const std::string& dir, const std::string& name, const std::vector<unsigned char>& bytes) {
    std::string path = dir + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

LodRequest grid(uint32_t cells, uint32_t attributes, uint32_t target, float error, uint32_t options) {
    LodRequest r = qelt_test::grid_request(cells, cells, attributes);
    r.target_index_count = target ? target : r.index_count;
    r.target_error = error;
    r.options = options;
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds DIRECTORY\n");
        return 2;
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Seed {
        const char* name;
        LodRequest request;
    };
    std::vector<Seed> seeds = {
        {"triangle", qelt_test::triangle_request()},
        {"grid2_unchanged", grid(2, 1, 0, 0.0f, 0)},
        {"grid3_half", grid(3, 2, 27, 0.1f, 0)},
        {"grid4_border", grid(4, 3, 12, 1.0f, 0x1)},
        {"grid5_regular", grid(5, 2, 30, 0.5f, 0x40)},
        {"grid6_both", grid(6, 4, 6, 1.0f, 0x41)},
        {"grid8_error_bound", grid(8, 1, 3, 0.01f, 0)},
    };
    // Refusals past the header, one per payload check.
    LodRequest bad = grid(2, 2, 0, 0.0f, 0);
    seeds.push_back({"nan_position", bad});
    seeds.back().request.positions[4] = nan;
    seeds.push_back({"nan_attribute", bad});
    seeds.back().request.attributes[3] = nan;
    seeds.push_back({"negative_weight", bad});
    seeds.back().request.attribute_weights[1] = -1.0f;
    seeds.push_back({"zero_weights", bad});
    seeds.back().request.attribute_weights = {0.0f, -0.0f};
    seeds.push_back({"index_at_v", bad});
    seeds.back().request.indices.back() = bad.vertex_count;
    // Degenerate and repeated triangles, weight 0 next to a weighted one.
    LodRequest odd = grid(3, 2, 9, 1.0f, 0x41);
    odd.indices[3] = odd.indices[4] = odd.indices[5];
    odd.indices[6] = odd.indices[0], odd.indices[7] = odd.indices[1], odd.indices[8] = odd.indices[2];
    odd.attribute_weights = {0.0f, 2.5f};
    seeds.push_back({"degenerate_repeated", odd});

    std::string requests = std::string(argv[1]) + "/requests";
    if (mkdir(requests.c_str(), 0755) != 0 && errno != EEXIST) {
        std::perror(requests.c_str());
        return 1;
    }
    for (const Seed& s : seeds)
        if (!write_seed(requests, s.name, qelt_test::encode(s.request))) {
            std::perror(argv[1]);
            return 1;
        }
    std::vector<unsigned char> header = qelt_test::encode(qelt_test::triangle_request());
    header.resize(36);
    if (!write_seed(requests, "header_only", header)) {
        std::perror(argv[1]);
        return 1;
    }
    if (!qelt_fuzz::write_scene_seeds(argv[1])) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}

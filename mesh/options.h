// The command line of qelt-lod-mesh.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qelt_mesh {

// How much each vertex attribute counts against the simplifier's error, as
// the tool's attribute weights. Each default brings the attribute's usual
// range to about 1, the size of the box the tool scales positions into:
// unit normals span 2 per component, texture coordinates and joint weights
// span 1. 0 leaves the attribute out of the request.
struct AttributeWeights {
    float normal = 0.5f;
    float uv = 1.0f;
    float skin = 1.0f;
};

// One level of the chain: a share of the source triangles, or a count.
struct LevelTarget {
    bool is_ratio = true;
    double ratio = 0.0;
    size_t triangles = 0;
    std::string text;  // as given, for the summary
};

struct Options {
    std::string input;
    std::string output_dir = ".";
    std::string tool;  // empty: found next to this program, else on PATH
    std::vector<LevelTarget> levels;
    float target_error = 1.0f;
    AttributeWeights weights;
    bool lock_border = false;
    bool regularize = false;
    size_t jobs = 0;  // 0: one per core
    bool help = false;
    // Pictures of the chain (report/): an HTML viewer, a PNG contact sheet.
    std::string report_html;
    std::string sheet_png;
};

// Parses argv into options. Returns an empty string, or the message for the
// first fault.
std::string parse_options(int argc, char** argv, Options& options);

// The --help text.
const char* usage_text();

}  // namespace qelt_mesh

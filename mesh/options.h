// The command line of qelt-lod-mesh.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "mesh/build_requests.h"

namespace qelt_mesh {

struct Options {
    std::vector<std::string> inputs;  // files or folders, in the order given
    std::vector<LevelTarget> levels;
    RequestSettings request;  // weights, the tool's option bits, the error limit
    std::string output_dir = ".";
    std::string tool;  // empty: found next to this program, else on PATH
    size_t jobs = 0;   // 0: one per core
    bool help = false;
    // Share each level between an input's requests by one error threshold
    // (balance_targets.h) rather than by their sizes.
    bool balance = true;
    // A piece a level drops comes back when its bounding-box diagonal is
    // at least this many times the level's error (small_parts.h). 0, the
    // default: never; on the quality corpus the body's lost triangles cost
    // more than the pieces gave back (BENCHMARKS.md, "Small parts").
    double small_part_factor = 0.0;
    // Output and batch runs.
    bool separate = false;  // a file per level also for glTF input
    bool force = false;     // replace existing outputs, rewrite up-to-date ones
    bool json = false;      // the summary as JSON
    std::string json_path;  // where the JSON goes; empty: stdout
    // Untrusted input: folders a file may refer into besides its own, and
    // how long one request may run.
    std::vector<std::string> allow_outside;
    unsigned timeout_seconds = 600;
    // Pictures of the chain (report/): an HTML viewer, a PNG contact sheet.
    std::string report_html;
    std::string sheet_png;
};

// The most requests run at once: twice the cores, and no more than the
// available memory holds at the worst a tool run can take. -j is cut to it.
size_t max_jobs();
size_t default_jobs();

// Parses argv into options. Returns an empty string, or the message for the
// first fault.
std::string parse_options(int argc, char** argv, Options& options);

// The --help text.
const char* usage_text();

}  // namespace qelt_mesh

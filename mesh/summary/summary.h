// What qelt-lod-mesh reports: per input and level the target, what was
// reached and why a target was missed, as a table or as JSON.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "mesh/stage_types.h"

namespace qelt_mesh {

struct SummaryRow {
    std::string level;   // "0" for the source
    std::string target;  // as given, or "source"
    size_t triangles = 0;
    size_t vertices = 0;
    double error = 0.0;             // relative to the asset
    double error_units = 0.0;       // in the file's units
    double simplifier_error = 0.0;  // the tool's own
    double coverage = -1.0;         // where an engine switches to it; below 0: the source
    double distance = -1.0;         // the camera's distance then
    double seconds = -1.0;          // below 0: not timed
    std::string file;
    std::string note;
};

// The source's row and one per level.
std::vector<SummaryRow> summary_rows(const InputReport& report);

// One header line and a line per row, columns aligned.
std::string format_summary(const std::vector<SummaryRow>& rows);

// The screen the switch points are placed for, as a JSON object: the
// pixels of deviation allowed, the screen's height, the field of view of
// the distances.
std::string screen_json(const Options& options);

// Every input's report as one JSON document; shard ("I/N", or "" for a
// run of every input) says which share of a farm's inputs they are, and
// screen (from screen_json, or "") the switch points' screen.
std::string format_json(const std::vector<InputReport>& reports, const std::string& shard = "",
                        const std::string& screen = "");

}  // namespace qelt_mesh

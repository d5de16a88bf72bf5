// What qelt-lod-mesh reports: per input and level the target, what was
// reached and why a target was missed, as a table or as JSON.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qelt_mesh {

// One level of one input. error_asset and error_units are the level's
// geometric deviation: the farthest any source vertex lies from the
// level's surface. The simplifier's error is its own measure, the largest
// over the input's requests: relative to the request's extent, with the
// attributes' weighted deviations counted in.
struct LevelReport {
    size_t number = 0;  // from 1
    std::string target;  // as given
    size_t target_triangles = 0;
    size_t triangles = 0;
    size_t vertices = 0;
    double error_asset = 0.0;       // deviation relative to the longest side of the asset's bounding box
    double error_units = 0.0;       // deviation in the file's units
    double simplifier_error = 0.0;  // as the tool returned it
    double seconds = 0.0;           // the tool's runs, summed
    std::string file;               // "" when not written
    std::string missed;             // why the target was missed; "" when reached
    size_t same_as = 0;             // an earlier level with the same triangles (0: none)
    std::vector<std::string> notes;
};

struct InputReport {
    std::string input;
    std::string status = "failed";  // "written", "skipped" or "failed"
    std::string error;              // the failure, for "failed"
    double seconds = 0.0;           // wall time for the input
    double asset_extent = 0.0;      // longest side of the bounding box of every part
    size_t source_triangles = 0;
    size_t source_vertices = 0;
    std::vector<LevelReport> levels;
    std::vector<std::string> outputs;  // every file written, levels first
    std::vector<std::string> notes;    // about the input as a whole
};

struct SummaryRow {
    std::string level;   // "0" for the source
    std::string target;  // as given, or "source"
    size_t triangles = 0;
    size_t vertices = 0;
    double error = 0.0;             // relative to the asset
    double error_units = 0.0;       // in the file's units
    double simplifier_error = 0.0;  // the tool's own
    double seconds = -1.0;          // below 0: not timed
    std::string file;
    std::string note;
};

// The source's row and one per level.
std::vector<SummaryRow> summary_rows(const InputReport& report);

// One header line and a line per row, columns aligned.
std::string format_summary(const std::vector<SummaryRow>& rows);

// Every input's report as one JSON document.
std::string format_json(const std::vector<InputReport>& reports);

}  // namespace qelt_mesh

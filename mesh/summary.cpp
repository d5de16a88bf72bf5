/*
 * Turns mesh requests and their runs into rows, and rows into an aligned text table. source_row
 * and level_row each fold a list of requests into one row, adding up counts and, for a level,
 * keeping the largest error. format_summary then makes every cell a string, measures each column
 * over the header and all rows, and pads in a second pass.
 */
#include "mesh/summary.h"

#include <algorithm>
#include <cstdio>

namespace qelt_mesh {

namespace {

std::string number(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof(text), format, value);
    return text;
}

// Sorts a copy because std::unique only drops equal neighbours; the distance to the new end is the
// count. {2, 0, 2, 1} sorts to {0, 1, 2, 2} and gives 3, an empty list 0.
size_t distinct(const std::vector<uint32_t>& indices) {
    std::vector<uint32_t> sorted = indices;
    std::sort(sorted.begin(), sorted.end());
    return static_cast<size_t>(std::unique(sorted.begin(), sorted.end()) - sorted.begin());
}

}  // namespace

SummaryRow source_row(const std::vector<MeshRequest>& requests, const std::string& file) {
    SummaryRow row;
    row.level = "0";
    row.target = "source";
    for (const MeshRequest& request : requests) {
        row.triangles += request.request.indices.size() / 3;
        row.vertices += request.request.vertex_count;
    }
    row.file = file;
    return row;
}

// runs must hold one entry per request, in the same order: the loop is bounded by requests.size()
// alone.
SummaryRow level_row(size_t number, const LevelTarget& target, const std::vector<MeshRequest>& requests,
                     const RequestRun* runs, const std::string& file) {
    SummaryRow row;
    row.level = std::to_string(number);
    row.target = target.text;
    // A row starts at -1, "not timed", which would also take a second off the sum.
    row.seconds = 0.0;
    for (size_t r = 0; r < requests.size(); ++r) {
        const qelt::LodResponse& response = runs[r].run.response;
        row.triangles += response.indices.size() / 3;
        // An index counts within its own request, so the same index in two requests counts twice.
        row.vertices += distinct(response.indices);
        double error = response.result_error;
        row.error = std::max(row.error, error);
        // Scaled before the maximum is taken, so the two errors may come from different requests:
        // 0.02 at extent 1 and 0.01 at extent 10 give an error of 0.02 but 0.1 units.
        row.error_units = std::max(row.error_units, error * requests[r].extent);
        row.seconds += runs[r].seconds;
    }
    row.file = file;
    return row;
}

std::string format_summary(const std::vector<SummaryRow>& rows) {
    const size_t kColumns = 8;
    // Numbers are right-aligned, words left-aligned.
    const bool right[kColumns] = {true, false, true, true, true, true, true, false};
    std::vector<std::vector<std::string>> cells = {
        {"level", "target", "triangles", "vertices", "error", "error (units)", "time", "file"}};
    for (const SummaryRow& row : rows) {
        cells.push_back({row.level, row.target, std::to_string(row.triangles), std::to_string(row.vertices),
                         number("%.4g", row.error), number("%.4g", row.error_units),
                         row.seconds < 0.0 ? "-" : number("%.2fs", row.seconds), row.file});
    }
    size_t width[kColumns] = {};
    for (const auto& line : cells)
        for (size_t c = 0; c < kColumns; ++c)
            width[c] = std::max(width[c], line[c].size());
    std::string out;
    for (const auto& line : cells) {
        std::string text;
        for (size_t c = 0; c < kColumns; ++c) {
            std::string pad(width[c] - line[c].size(), ' ');
            if (c > 0)
                text += "  ";
            text += right[c] ? pad + line[c] : (c + 1 < kColumns ? line[c] + pad : line[c]);
        }
        out += text + '\n';
    }
    return out;
}

}  // namespace qelt_mesh

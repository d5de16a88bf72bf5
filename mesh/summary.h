// The table qelt-lod-mesh prints on stdout.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qelt_mesh {

struct SummaryRow {
    std::string level;   // "0" for the source
    std::string target;  // as given, or "source"
    size_t triangles = 0;
    size_t vertices = 0;
    double error = 0.0;        // relative to the longest bounding-box side
    double error_units = 0.0;  // in the file's units
    double seconds = -1.0;     // below 0: not timed
    std::string file;
};

// One header line and a line per row, columns aligned.
std::string format_summary(const std::vector<SummaryRow>& rows);

}  // namespace qelt_mesh

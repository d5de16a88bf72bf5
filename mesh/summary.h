// The table qelt-lod-mesh prints on stdout.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "mesh/build_requests.h"
#include "mesh/run_requests.h"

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

// The source's row: what the requests hold.
SummaryRow source_row(const std::vector<MeshRequest>& requests, const std::string& file);

// Level number's row (from 1): runs[r] is the run of requests[r] for it.
// The error is the largest of any request's, the time the sum.
SummaryRow level_row(size_t number, const LevelTarget& target, const std::vector<MeshRequest>& requests,
                     const RequestRun* runs, const std::string& file);

// One header line and a line per row, columns aligned.
std::string format_summary(const std::vector<SummaryRow>& rows);

}  // namespace qelt_mesh

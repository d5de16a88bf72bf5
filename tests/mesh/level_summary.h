// Reading back the summary table qelt-lod-mesh prints.
#pragma once

#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

namespace qelt_mesh_test {

struct LevelLine {
    std::string level, target;
    size_t triangles = 0, vertices = 0;
    double error = -1.0, error_units = -1.0, simplifier_error = -1.0;
    std::string coverage, distance, time, file;
};

// The rows under the header; empty when the header is not the first line.
inline std::vector<LevelLine> summary_rows(const std::string& out) {
    std::vector<LevelLine> rows;
    std::istringstream lines(out);
    std::string line;
    if (!std::getline(lines, line) || line.rfind("level  target  triangles  vertices", 0) != 0)
        return rows;
    // A blank line ends the table (notes may follow).
    while (std::getline(lines, line) && !line.empty()) {
        std::istringstream fields(line);
        LevelLine row;
        fields >> row.level >> row.target >> row.triangles >> row.vertices >> row.error >> row.error_units >>
            row.simplifier_error >> row.coverage >> row.distance >> row.time >> row.file;
        rows.push_back(row);
    }
    return rows;
}

}  // namespace qelt_mesh_test

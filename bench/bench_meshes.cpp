#include "bench/bench_meshes.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

namespace qelt_bench {

namespace {

constexpr double kTwoPi = 6.283185307179586;

uint32_t target_count(size_t index_count, double fraction) {
    size_t triangles = static_cast<size_t>(static_cast<double>(index_count / 3) * fraction);
    return static_cast<uint32_t>(3 * (triangles < 1 ? 1 : triangles));
}

// Index of a 1-based (or negative, relative) OBJ reference into a list of
// count entries; -1 when absent or out of range.
long resolve(const std::string& token, size_t count) {
    if (token.empty())
        return -1;
    long k = std::strtol(token.c_str(), nullptr, 10);
    long at = k < 0 ? static_cast<long>(count) + k : k - 1;
    return at >= 0 && static_cast<size_t>(at) < count ? at : -1;
}

}  // namespace

qelt::LodRequest torus_request(size_t rings, size_t sides, size_t attribute_count, bool uv_seams,
                               double target_fraction, float target_error) {
    qelt::LodRequest r;
    size_t columns = uv_seams ? rings + 1 : rings;
    size_t rows = uv_seams ? sides + 1 : sides;
    size_t vertex_count = columns * rows;
    r.vertex_count = static_cast<uint32_t>(vertex_count);
    r.attribute_count = static_cast<uint32_t>(attribute_count);
    r.positions.resize(3 * vertex_count);
    r.attributes.resize(attribute_count * vertex_count);
    for (size_t row = 0; row < rows; ++row) {
        for (size_t column = 0; column < columns; ++column) {
            // Angles of a seam copy equal those of the first column or row,
            // so the positions match exactly.
            double u = kTwoPi * static_cast<double>(column % rings) / static_cast<double>(rings);
            double v = kTwoPi * static_cast<double>(row % sides) / static_cast<double>(sides);
            double tube = 0.3 * (1.0 + 0.12 * std::sin(5 * u) * std::cos(3 * v) + 0.04 * std::sin(17 * u + 11 * v));
            double ring = 1.0 + tube * std::cos(v);
            size_t at = row * columns + column;
            float* p = &r.positions[3 * at];
            p[0] = static_cast<float>(ring * std::cos(u));
            p[1] = static_cast<float>(ring * std::sin(u));
            p[2] = static_cast<float>(tube * std::sin(v));
            float* a = &r.attributes[attribute_count * at];
            double values[5] = {std::cos(v) * std::cos(u), std::cos(v) * std::sin(u), std::sin(v),
                                static_cast<double>(column) / static_cast<double>(rings),
                                static_cast<double>(row) / static_cast<double>(sides)};
            for (size_t k = 0; k < attribute_count; ++k) {
                double value = k < 5 ? values[k] : std::sin(static_cast<double>(k - 4) * u + static_cast<double>(k % 3) * v);
                a[k] = static_cast<float>(value);
            }
        }
    }
    r.attribute_weights.resize(attribute_count);
    for (size_t k = 0; k < attribute_count; ++k)
        r.attribute_weights[k] = k < 3 ? 0.5f : k < 5 ? 1.0f : static_cast<float>(k % 4) * 0.25f;

    r.indices.reserve(6 * rings * sides);
    for (size_t row = 0; row < sides; ++row) {
        for (size_t column = 0; column < rings; ++column) {
            size_t right = uv_seams ? column + 1 : (column + 1) % rings;
            size_t up = uv_seams ? row + 1 : (row + 1) % sides;
            auto at = [&](size_t c, size_t w) { return static_cast<uint32_t>(w * columns + c); };
            r.indices.insert(r.indices.end(), {at(column, row), at(right, row), at(right, up), at(column, row),
                                               at(right, up), at(column, up)});
        }
    }
    r.index_count = static_cast<uint32_t>(r.indices.size());
    r.target_index_count = target_count(r.indices.size(), target_fraction);
    r.target_error = target_error;
    return r;
}

bool obj_request(const std::string& path, double target_fraction, float target_error, qelt::LodRequest& request,
                 std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    std::vector<std::array<float, 3>> v, vn;
    std::vector<std::array<float, 2>> vt;
    std::map<std::array<long, 3>, uint32_t> ids;
    qelt::LodRequest r;
    r.attribute_count = 5;
    std::string line;
    std::vector<uint32_t> polygon;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        if (kind == "v") {
            std::array<float, 3> p = {0, 0, 0};
            fields >> p[0] >> p[1] >> p[2];
            v.push_back(p);
        } else if (kind == "vt") {
            std::array<float, 2> t = {0, 0};
            fields >> t[0] >> t[1];
            vt.push_back(t);
        } else if (kind == "vn") {
            std::array<float, 3> n = {0, 0, 0};
            fields >> n[0] >> n[1] >> n[2];
            vn.push_back(n);
        } else if (kind == "f") {
            polygon.clear();
            std::string corner;
            while (fields >> corner) {
                std::string parts[3];
                size_t part = 0;
                for (char c : corner) {
                    if (c == '/' && part < 2)
                        ++part;
                    else
                        parts[part] += c;
                }
                std::array<long, 3> key = {resolve(parts[0], v.size()), resolve(parts[1], vt.size()),
                                           resolve(parts[2], vn.size())};
                if (key[0] < 0) {
                    error = path + ": a face refers to a missing position";
                    return false;
                }
                auto found = ids.find(key);
                if (found == ids.end()) {
                    found = ids.emplace(key, static_cast<uint32_t>(ids.size())).first;
                    const auto& p = v[static_cast<size_t>(key[0])];
                    r.positions.insert(r.positions.end(), p.begin(), p.end());
                    std::array<float, 3> n = key[2] >= 0 ? vn[static_cast<size_t>(key[2])] : std::array<float, 3>{0, 0, 0};
                    std::array<float, 2> t = key[1] >= 0 ? vt[static_cast<size_t>(key[1])] : std::array<float, 2>{0, 0};
                    r.attributes.insert(r.attributes.end(), {n[0], n[1], n[2], t[0], t[1]});
                }
                polygon.push_back(found->second);
            }
            for (size_t k = 1; k + 1 < polygon.size(); ++k)
                r.indices.insert(r.indices.end(), {polygon[0], polygon[k], polygon[k + 1]});
        }
    }
    if (r.indices.empty()) {
        error = path + ": no triangles";
        return false;
    }
    r.vertex_count = static_cast<uint32_t>(ids.size());
    r.index_count = static_cast<uint32_t>(r.indices.size());
    r.attribute_weights = {0.5f, 0.5f, 0.5f, 1.0f, 1.0f};
    r.target_index_count = target_count(r.indices.size(), target_fraction);
    r.target_error = target_error;
    request = std::move(r);
    return true;
}

qelt::LodRequest smallest_request() {
    qelt::LodRequest r;
    r.vertex_count = 3;
    r.index_count = 3;
    r.attribute_count = 1;
    r.target_index_count = 3;
    r.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    r.attributes = {0, 0, 0};
    r.attribute_weights = {1.0f};
    r.indices = {0, 1, 2};
    return r;
}

}  // namespace qelt_bench

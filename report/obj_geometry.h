// An OBJ mesh packed for the report page: one vertex per distinct corner
// (position, texture coordinate, normal), flat arrays the browser takes as
// they are, and a group per run of triangles with one material. Parsing
// OBJ text in the page would cost seconds for a large character.
//
// Not the front end's reader (mesh/read/obj_read) on purpose: that one turns
// a file into the simplifier's parts, welds corners, keeps groups apart for
// writing back and refuses what the tool cannot take; the page needs every
// corner of any OBJ as drawn, flat, whatever its size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qelt_report {

struct GeometryGroup {
    size_t start = 0;  // first index
    size_t count = 0;  // indices
    std::string material;
};

struct PackedGeometry {
    size_t vertex_count = 0;
    bool has_normals = false;
    bool has_uvs = false;
    bool has_colors = false;
    std::vector<float> positions;  // 3 per vertex
    std::vector<float> normals;    // 3 per vertex, if has_normals
    std::vector<float> uvs;        // 2 per vertex, if has_uvs
    std::vector<float> colors;     // 3 per vertex, if has_colors
    std::vector<uint32_t> indices;
    std::vector<GeometryGroup> groups;
};

// Reads OBJ text (polygons as fans, negative indices, usemtl runs, vertex
// colors). Returns an empty string, or the fault.
std::string pack_obj(const std::string& text, PackedGeometry& geometry);

// The arrays one after another, little-endian: positions, normals, uvs,
// colors (those present), indices.
std::string geometry_bytes(const PackedGeometry& geometry);

}  // namespace qelt_report

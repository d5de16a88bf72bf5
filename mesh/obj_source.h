// A Wavefront OBJ file as the front end keeps it: the arrays it read, and the
// vertices of the request built from them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mesh/mesh_part.h"
#include "mesh/options.h"

namespace qelt_mesh {

// Faces that are written under the same "o", "usemtl" and "s" lines.
struct ObjGroup {
    std::string object;
    int material = -1;          // into ObjSource::material_names; -1: none
    unsigned int smoothing = 0;  // 0: off
};

// One corner kind: the file's indices, -1 where the corner has none.
struct ObjCorner {
    int position = -1;
    int texcoord = -1;
    int normal = -1;
    uint32_t group = 0;
};

struct ObjSource {
    std::vector<float> positions;  // 3 per "v"
    std::vector<float> colors;     // 3 per "v" when every "v" has a color, else empty
    std::vector<float> texcoords;  // 2 per "vt"
    std::vector<float> normals;    // 3 per "vn"
    std::vector<std::string> material_names;
    std::vector<std::string> material_libraries;  // relative to directory
    std::string directory;                        // the file's own
    std::vector<ObjGroup> groups;
    // The request's vertices: corners that share a position but differ in
    // texture coordinate, normal or group are separate vertices.
    std::vector<ObjCorner> vertices;
};

// Reads path into source and builds its one part. Returns an empty string,
// or the fault (without the file name).
std::string read_obj(const std::string& path, const AttributeWeights& weights, ObjSource& source,
                     MeshPart& part);

// The OBJ text of a level: indices are into source.vertices; only what they
// use is written. Material libraries are referred to from output_dir.
std::string write_obj(const ObjSource& source, const std::vector<uint32_t>& indices,
                      const std::string& output_dir);

}  // namespace qelt_mesh

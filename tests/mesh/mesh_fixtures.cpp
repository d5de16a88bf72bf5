/*
 * Generates the meshes the tests feed to the tool and reads meshes back into a form that can be
 * compared. The OBJ generators return text; the glTF one assembles a tinygltf model from views and
 * accessors, which gltf_bytes then serializes. The readers expand indexed faces into one record
 * per triangle corner, so two meshes compare by content, however their vertices are numbered.
 * Vertices that no triangle uses do not show up in such records, so they are counted separately.
 * Models are built in order: buffer 0 must exist before a view is added, and a view before its
 * accessor.
 */
#include "mesh_fixtures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>

#include <tiny_obj_loader.h>

#include "mesh/read/gltf_accessor.h"
#include "mesh/write/gltf_buffer.h"

namespace qelt_mesh_test {

namespace {

// Nine significant digits are enough to restore any float exactly, so the text loses nothing a
// float reader would keep. 1/3 becomes 0.333333333. The longest result of this format is far
// shorter than 40 characters.
std::string f9(double value) {
    char text[40];
    std::snprintf(text, sizeof(text), "%.9g", value);
    return text;
}

// Adds the value's bytes in the machine's own order; glTF data is little-endian, so this presumes
// a little-endian machine. The argument's type sets the width, which is why callers cast to
// uint16_t before they append a short.
template <typename T>
void append(std::vector<unsigned char>& bytes, T value) {
    unsigned char raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    bytes.insert(bytes.end(), raw, raw + sizeof(T));
}

// Every fixture keeps its data in buffer 0.
int add_view(tinygltf::Model& model, const std::vector<unsigned char>& bytes, size_t stride, int target) {
    // A stride of 0 stands for tightly packed data, and a target of 0 for data that is neither
    // vertices nor indices, such as animation keys. The result is the view's index, ready for
    // add_accessor.
    return qelt_mesh::add_buffer_view(model, 0, bytes, stride, target);
}

// Appends an accessor and returns its index. The push may move the whole accessors vector, so a
// reference to an earlier accessor does not outlive this call; callers keep the index and look the
// accessor up again.
int add_accessor(tinygltf::Model& model, int view, size_t offset, int component_type, int type, size_t count,
                 bool normalized = false) {
    tinygltf::Accessor accessor;
    accessor.bufferView = view;
    accessor.byteOffset = offset;
    accessor.componentType = component_type;
    accessor.type = type;
    accessor.count = count;
    accessor.normalized = normalized;
    model.accessors.push_back(accessor);
    return static_cast<int>(model.accessors.size() - 1);
}

// Bounds of a float VEC3 accessor, which glTF requires of POSITION.
void set_float_bounds(tinygltf::Accessor& accessor, const std::vector<float>& values, size_t components) {
    // The start values lie far outside the fixtures' data, so the first element replaces both.
    // With no values they would stay as they are, with the minimum above the maximum.
    accessor.minValues.assign(components, 1e30);
    accessor.maxValues.assign(components, -1e30);
    // Values run component by component: with three components, value 4 is the y of the second
    // element, since 4 % 3 is 1.
    for (size_t i = 0; i < values.size(); ++i) {
        accessor.minValues[i % components] = std::min<double>(accessor.minValues[i % components], values[i]);
        accessor.maxValues[i % components] = std::max<double>(accessor.maxValues[i % components], values[i]);
    }
}

// Packs the floats without gaps, four bytes each, so three VEC3 elements take 36 bytes.
std::vector<unsigned char> float_bytes(const std::vector<float>& values) {
    std::vector<unsigned char> bytes;
    for (float v : values)
        append(bytes, v);
    return bytes;
}

// One primitive's worth of the strip: rows first_row..last_row.
tinygltf::Primitive strip_primitive(tinygltf::Model& model, int columns, int rows, int first_row, int last_row,
                                    bool interleaved, int material) {
    // One array per attribute, all filled in the same vertex order, so that one index addresses
    // the same vertex in each of them.
    std::vector<float> positions, normals, uv0, weights, delta;
    std::vector<unsigned char> uv1, colors, joints;
    // Both end rows are included, so there is one more row of vertices than of quads. With 4
    // columns and rows 0 to 4 this gives 5 by 5, or 25 vertices.
    int vertex_rows = last_row - first_row + 1, vertex_columns = columns + 1;
    for (int j = first_row; j <= last_row; ++j) {
        for (int i = 0; i <= columns; ++i) {
            // x runs from 0 to 1 and y from 0 to 2 over the whole strip, not over this primitive.
            // Two primitives that share a row therefore compute identical vertices along it.
            float x = float(i) / float(columns), y = 2.0f * float(j) / float(rows);
            // The last term adds steps of 0 to 0.04 to the smooth wave, so neighbouring quads are
            // not coplanar. For i = 1, j = 0 it is 7 % 5 = 2, which adds 0.02.
            float z = 0.1f * std::sin(3.0f * x) * std::cos(2.0f * y) + 0.01f * float((i * 7 + j * 3) % 5);
            positions.insert(positions.end(), {x, y, z});
            // An approximate slope of the wave, without the small steps. Since nz is 1, the length
            // is at least 1 and the division below cannot be by zero.
            float nx = -0.3f * std::cos(3.0f * x), ny = 0.2f * std::sin(2.0f * y), nz = 1.0f;
            float length = std::sqrt(nx * nx + ny * ny + nz * nz);
            normals.insert(normals.end(), {nx / length, ny / length, nz / length});
            uv0.insert(uv0.end(), {x / 3.0f, y / 7.0f});
            // Both products fit 16 bits: u falls from 65535 at x = 0 to 0 at x = 1, and v reaches
            // 60000 at y = 2.
            append(uv1, static_cast<uint16_t>(65535.0f * (1.0f - x)));
            append(uv1, static_cast<uint16_t>(30000.0f * y));
            // Three colour bytes and one byte of padding, to match the stride of 4 given to the
            // view. The products fit a byte up to column 8 (240) and row 17 (255); beyond that the
            // cast wraps them.
            colors.insert(colors.end(), {static_cast<unsigned char>(i * 30), static_cast<unsigned char>(j * 15), 200, 0});
            float t = y / 2.0f;
            // A joint with no weight is joint 0, as glTF asks.
            joints.insert(joints.end(), {0, static_cast<unsigned char>(t > 0.0f ? 1 : 0), 0, 0});
            // The two weights add up to 1 and shift from the first joint at y = 0 to the second at
            // y = 2.
            weights.insert(weights.end(), {1.0f - t, t, 0.0f, 0.0f});
            // The morph target moves vertices along z alone, from nothing at x = 0 or y = 0 up to
            // 0.1 at the far corner.
            delta.insert(delta.end(), {0.0f, 0.0f, 0.05f * x * y});
        }
    }
    size_t count = positions.size() / 3;
    tinygltf::Primitive primitive;
    primitive.material = material;
    primitive.mode = TINYGLTF_MODE_TRIANGLES;
    // Both layouts hold the same values; they differ in how a reader must step through the bytes.
    if (interleaved) {
        std::vector<unsigned char> both;
        for (size_t v = 0; v < count; ++v) {
            for (int a = 0; a < 3; ++a)
                append(both, positions[3 * v + a]);
            for (int a = 0; a < 3; ++a)
                append(both, normals[3 * v + a]);
        }
        // Each vertex takes 24 bytes, a position of 12 and then a normal of 12. The two accessors
        // share this view and start at offsets 0 and 12; without the stride they would be read as
        // packed 12-byte elements and mix the two.
        int view = add_view(model, both, 24, TINYGLTF_TARGET_ARRAY_BUFFER);
        primitive.attributes["POSITION"] =
            add_accessor(model, view, 0, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, count);
        primitive.attributes["NORMAL"] =
            add_accessor(model, view, 12, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, count);
    } else {
        primitive.attributes["POSITION"] =
            add_accessor(model, add_view(model, float_bytes(positions), 0, TINYGLTF_TARGET_ARRAY_BUFFER), 0,
                         TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, count);
        primitive.attributes["NORMAL"] =
            add_accessor(model, add_view(model, float_bytes(normals), 0, TINYGLTF_TARGET_ARRAY_BUFFER), 0,
                         TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, count);
    }
    // Works for both layouts, since the separate positions array is still filled when the data was
    // interleaved.
    set_float_bounds(model.accessors[static_cast<size_t>(primitive.attributes["POSITION"])], positions, 3);
    primitive.attributes["TEXCOORD_0"] =
        add_accessor(model, add_view(model, float_bytes(uv0), 0, TINYGLTF_TARGET_ARRAY_BUFFER), 0,
                     TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC2, count);
    // Normalized, so a stored 65535 means 1.0 and 30000 about 0.458.
    primitive.attributes["TEXCOORD_1"] = add_accessor(model, add_view(model, uv1, 0, TINYGLTF_TARGET_ARRAY_BUFFER), 0,
                                                      TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_VEC2,
                                                      count, true);
    // The element is three bytes but the stride is four, because glTF wants vertex data aligned to
    // four bytes. A reader that ignores the stride would take the padding for a colour.
    primitive.attributes["COLOR_0"] = add_accessor(model, add_view(model, colors, 4, TINYGLTF_TARGET_ARRAY_BUFFER), 0,
                                                   TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_TYPE_VEC3, count,
                                                   true);
    // Not normalized: these are positions in the skin's joint list, not fractions.
    primitive.attributes["JOINTS_0"] = add_accessor(model, add_view(model, joints, 0, TINYGLTF_TARGET_ARRAY_BUFFER),
                                                    0, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_TYPE_VEC4, count);
    primitive.attributes["WEIGHTS_0"] =
        add_accessor(model, add_view(model, float_bytes(weights), 0, TINYGLTF_TARGET_ARRAY_BUFFER), 0,
                     TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC4, count);
    // A morph target must have as many elements as the attribute it moves, hence the same count.
    int target = add_accessor(model, add_view(model, float_bytes(delta), 0, TINYGLTF_TARGET_ARRAY_BUFFER), 0,
                              TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, count);
    set_float_bounds(model.accessors[static_cast<size_t>(target)], delta, 3);
    primitive.targets.push_back({{"POSITION", target}});

    std::vector<uint32_t> indices;
    // Indices count from this primitive's own first vertex, so j starts at 0 and not at first_row.
    for (int j = 0; j + 1 < vertex_rows; ++j) {
        for (int i = 0; i < columns; ++i) {
            // Splits a quad into two triangles, counter-clockwise seen from +z, the side the
            // normals point to. With 5 vertices in a row, the first quad has v = 0 and up = 5,
            // giving 0 1 5 and 1 6 5.
            uint32_t v = static_cast<uint32_t>(j * vertex_columns + i), up = v + static_cast<uint32_t>(vertex_columns);
            indices.insert(indices.end(), {v, v + 1, up, v + 1, up + 1, up});
        }
    }
    std::vector<unsigned char> index_bytes;
    // Up to 255 vertices the largest index is 254. glTF reserves the highest value of an index
    // type, so index 255 must not appear in bytes, and a 256th vertex already needs shorts. The
    // wide form in turn limits a primitive to 65535 vertices.
    bool narrow = count <= 255;
    for (uint32_t index : indices) {
        if (narrow)
            index_bytes.push_back(static_cast<unsigned char>(index));
        else
            append(index_bytes, static_cast<uint16_t>(index));
    }
    primitive.indices =
        add_accessor(model, add_view(model, index_bytes, 0, TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER), 0,
                     narrow ? TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE : TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT,
                     TINYGLTF_TYPE_SCALAR, indices.size());
    return primitive;
}

// Image writer that hands back the URI the model already has. The fixtures' images carry no
// pixels, so nothing should be encoded or written for them.
bool keep_uri(const std::string*, const std::string*, const tinygltf::Image* image, bool, std::string* uri, void*) {
    *uri = image->uri;
    return true;
}

// Reports success without decoding, so a model loads whatever the bytes of its image are.
bool ignore_image(tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*, int,
                  void*) {
    return true;
}

}  // namespace

// Two triangles that agree on all three indices at their shared corners, so the quad needs just 4
// vertices.
std::string quad_obj() {
    return "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
           "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
           "vn 0 0 1\n"
           "f 1/1/1 2/2/1 3/3/1\nf 1/1/1 3/3/1 4/4/1\n";
}

// Eight positions shared by six quads, with a texture coordinate of its own for each of the 24
// corners and one normal per face. A reader must therefore split the positions into 24 vertices.
std::string cube_obj(bool colors) {
    std::string text = "# cube\n";
    for (int v = 0; v < 8; ++v) {
        // The three low bits of v choose the low or high x, y and z. For v = 5, binary 101, that
        // is x = 1/3, y = -1/3, z = 4/3.
        double x = (v & 1) ? 1.0 / 3.0 : -2.0 / 7.0, y = (v & 2) ? 5.0 / 7.0 : -1.0 / 3.0,
               z = (v & 4) ? 4.0 / 3.0 : 1.0 / 7.0;
        text += "v " + f9(x) + " " + f9(y) + " " + f9(z);
        if (colors)
            text += " " + f9(v / 7.0) + " " + f9(1.0 - v / 9.0) + " 0.5";
        text += "\n";
    }
    // Four coordinates per face: t / 4 is an integer division that gives the face, and t / 97
    // shifts u a little further for each corner. For t = 5, u is 1/3 + 5/97 and v is 1/6.
    for (int t = 0; t < 24; ++t)
        text += "vt " + f9((t % 4) / 3.0 + t / 97.0) + " " + f9((t / 4) / 6.0) + "\n";
    const char* normals[6] = {"-1 0 0", "1 0 0", "0 -1 0", "0 1 0", "0 0 -1", "0 0 1"};
    for (const char* n : normals)
        text += std::string("vn ") + n + "\n";
    // Same order as the normals above, wound counter-clockwise seen from outside. The first face
    // holds the corners with bit 0 clear, the low x side, and so belongs to -1 0 0.
    const int faces[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
    for (int f = 0; f < 6; ++f) {
        text += "f";
        // Corner 2 of face 1 is position 7, written as 8/7/2: position 7 + 1, texture coordinate 4
        // + 2 + 1, normal 1 + 1.
        for (int c = 0; c < 4; ++c)
            text += " " + std::to_string(faces[f][c] + 1) + "/" + std::to_string(4 * f + c + 1) + "/" +
                    std::to_string(f + 1);
        text += "\n";
    }
    return text;
}

// A latitude and longitude grid of quads. At ring 0 the sine is zero, so all positions of that
// ring coincide but keep separate numbers, and the quads there have an edge of no length.
std::string sphere_obj(int rings, int segments) {
    const double pi = 3.14159265358979;
    std::string text = "mtllib ball.mtl\no Ball\n";
    for (int r = 0; r <= rings; ++r) {
        for (int s = 0; s <= segments; ++s) {
            double theta = pi * r / rings, phi = 2 * pi * s / segments;
            double x = std::sin(theta) * std::cos(phi), y = std::cos(theta), z = std::sin(theta) * std::sin(phi);
            // The last column repeats the first position with u = 1: a seam.
            if (s < segments)
                text += "v " + f9(x) + " " + f9(y) + " " + f9(z) + "\n";
            text += "vn " + f9(x) + " " + f9(y) + " " + f9(z) + "\n";
            text += "vt " + f9(double(s) / segments) + " " + f9(1.0 - double(r) / rings) + "\n";
        }
    }
    // Positions have one column fewer than normals and texture coordinates, so the two need
    // different numbering. With 8 segments, ring 1 and s = 8, position wraps to 1 * 8 + 0 + 1 = 9,
    // the start of the ring, while corner gives 1 * 9 + 8 + 1 = 18.
    auto position = [&](int r, int s) { return r * segments + (s % segments) + 1; };
    auto corner = [&](int r, int s) { return r * (segments + 1) + s + 1; };
    text += "s 1\n";
    for (int r = 0; r < rings; ++r) {
        if (r == 0)
            text += "usemtl Cap\n";
        // The lower half changes material. With a single ring both conditions hold at r = 0, and
        // the later name, Band, applies.
        if (r == rings / 2)
            text += "usemtl Band\n";
        for (int s = 0; s < segments; ++s) {
            int quad[4][2] = {{r, s}, {r + 1, s}, {r + 1, s + 1}, {r, s + 1}};
            text += "f";
            for (auto& q : quad) {
                std::string n = std::to_string(corner(q[0], q[1]));
                text += " " + std::to_string(position(q[0], q[1])) + "/" + n + "/" + n;
            }
            text += "\n";
        }
    }
    return text;
}

// Two objects in one file: a thin ring, open at the back, and a closed box in its middle. The
// box's numbers continue after the ring's, as OBJ numbering runs through the whole file.
std::string band_and_box_obj() {
    const double pi = 3.14159265358979;
    // The band's profile as (radius offset, height, normal's radial and z
    // parts), bottom lip to top lip, 0.03 apart along the flat front.
    const double lip = 0.015, half = 0.15 - lip;
    std::vector<std::array<double, 4>> profile;
    for (int k = 0; k <= 8; ++k) {
        // The angle runs from pi to 2 pi: k = 0 lies at radius offset -0.015, k = 4 at the lowest
        // point and k = 8 at +0.015, where the front begins.
        double a = pi + pi * k / 8;  // inside, down, outside
        profile.push_back({lip * std::cos(a), -half + lip * std::sin(a), std::cos(a), std::sin(a)});
    }
    // Both ends are left out, since the last point of the lower lip and the first of the upper one
    // already lie there. A repeated point would give a row of triangles without area.
    for (int k = 1; k < 9; ++k)
        profile.push_back({lip, -half + 2 * half * k / 9, 1.0, 0.0});
    for (int k = 0; k <= 8; ++k) {
        double a = pi * k / 8;  // outside, up, inside
        profile.push_back({lip * std::cos(a), half + lip * std::sin(a), std::cos(a), std::sin(a)});
    }
    // The profile has 9 + 8 + 9 = 26 points, so the band takes 48 * 26 = 1248 vertices.
    const int segments = 48, rows = static_cast<int>(profile.size());
    std::string text = "o Band\n";
    for (int s = 0; s < segments; ++s) {
        double c = std::cos(2 * pi * s / segments), d = std::sin(2 * pi * s / segments);
        for (const auto& p : profile) {
            // Turns the profile around the z axis at radius 1. A position and a normal are written
            // together, so one number serves for both in the faces.
            text += "v " + f9((1 + p[0]) * c) + " " + f9((1 + p[0]) * d) + " " + f9(p[1]) + "\n";
            text += "vn " + f9(p[2] * c) + " " + f9(p[2] * d) + " " + f9(p[3]) + "\n";
        }
    }
    // Wraps around the ring, so segment 48 is segment 0 again and no seam stays open. Rows do not
    // wrap, which leaves the first and the last row as open rims.
    auto band = [&](int s, int r) { return std::to_string((s % segments) * rows + r + 1); };
    for (int s = 0; s < segments; ++s)
        for (int r = 0; r + 1 < rows; ++r) {
            std::string a = band(s, r), b = band(s, r + 1), c = band(s + 1, r), d = band(s + 1, r + 1);
            text += "f " + a + "//" + a + " " + c + "//" + c + " " + d + "//" + d + "\n";
            text += "f " + a + "//" + a + " " + d + "//" + d + " " + b + "//" + b + "\n";
        }
    // The box: a grid per side over positions shared along its edges.
    const int n = 4;
    // Positions and normals of the band are equally many, so 1249 is the first free number for
    // both.
    const int first = segments * rows + 1;
    // Keyed by whole grid coordinates, so sides that meet find the shared point exactly, without
    // comparing rounded decimals. With n = 4 the surface has 125 - 27 = 98 distinct points.
    std::map<std::array<int, 3>, int> positions;
    // Faces are gathered apart because corner adds positions to the box text while the faces are
    // being put together.
    std::string box = "o Box\n", faces;
    for (int axis = 0; axis < 3; ++axis)
        for (int sign = -1; sign <= 1; sign += 2) {
            // The cyclic order makes u cross v point along +axis, which the winding below relies
            // on.
            int u = (axis + 1) % 3, v = (axis + 2) % 3;
            double normal[3] = {0, 0, 0};
            normal[axis] = sign;
            box += "vn " + f9(normal[0]) + " " + f9(normal[1]) + " " + f9(normal[2]) + "\n";
            // The six normals come in loop order. Axis 1 with sign 1 gives 1249 + 2 + 1 = 1252,
            // the fourth of them.
            std::string vn = std::to_string(first + 2 * axis + (sign + 1) / 2);
            // Maps i and j from 0..4 to -4..4 in steps of 2 and returns the corner as
            // position//normal, writing the position if it is new.
            auto corner = [&](int i, int j) {
                std::array<int, 3> grid;
                grid[static_cast<size_t>(axis)] = sign * n;
                grid[static_cast<size_t>(u)] = 2 * i - n;
                grid[static_cast<size_t>(v)] = 2 * j - n;
                auto found = positions.find(grid);
                if (found == positions.end()) {
                    // The map's size before insertion is the number of box positions already
                    // written, so the new number matches the line appended next.
                    found = positions.emplace(grid, first + static_cast<int>(positions.size())).first;
                    box += "v " + f9(0.3 * grid[0] / n) + " " + f9(0.3 * grid[1] / n) + " " + f9(0.3 * grid[2] / n) + "\n";
                }
                return std::to_string(found->second) + "//" + vn;
            };
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) {
                    std::string a = corner(i, j), b = corner(i + 1, j), c = corner(i + 1, j + 1), d = corner(i, j + 1);
                    // On the negative sides the order is reversed, so that those faces point
                    // outward too.
                    faces += sign > 0 ? "f " + a + " " + b + " " + c + " " + d + "\n"
                                      : "f " + a + " " + d + " " + c + " " + b + "\n";
                }
        }
    return text + box + faces;
}

// Counts edges that belong to a single triangle. The input is nine floats per triangle, and edges
// are matched by position alone, so a seam in normals or texture coordinates does not count as
// open. A lone quad of two triangles has five edges, four of them open.
size_t open_edges(const std::vector<float>& corners) {
    using Position = std::vector<float>;
    std::map<std::pair<Position, Position>, int> edges;
    // Stops at the last complete triangle; an empty list gives 0.
    for (size_t t = 0; t + 8 < corners.size(); t += 9) {
        for (size_t c = 0; c < 3; ++c) {
            const float* a = &corners[t + 3 * c];
            const float* b = &corners[t + 3 * ((c + 1) % 3)];
            Position pa(a, a + 3), pb(b, b + 3);
            // Ordering the two ends makes the key independent of direction, as neighbouring
            // triangles run along their shared edge in opposite ways. The pair of references is
            // copied into the key within this statement, while pa and pb still exist.
            ++edges[std::minmax(pa, pb)];
        }
    }
    size_t open = 0;
    for (const auto& edge : edges)
        open += edge.second == 1;
    return open;
}

// Reads the text twice: a line scan collects what tinyobjloader does not report, then the library
// parses the geometry. On failure ok is false and the corner list stays empty.
ObjMesh read_obj_text(const std::string& text) {
    ObjMesh mesh;
    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
    std::string warnings, errors;
    std::istringstream stream(text);
    // Each face's material, from the text: tinyobjloader names materials
    // only from .mtl files. Faces keep their order across its shapes.
    std::vector<std::string> face_material;
    std::string material;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // Both keywords with their blank are seven characters long, hence substr(7). A material
        // stays in force until the next usemtl; faces before the first one get an empty name.
        if (line.rfind("usemtl ", 0) == 0)
            material = line.substr(7);
        if (line.rfind("mtllib ", 0) == 0)
            mesh.mtllibs.push_back(line.substr(7));
        if (line.rfind("f ", 0) == 0)
            face_material.push_back(material);
    }
    // Empty text is refused here. The two final false arguments keep polygons whole, so that faces
    // still line up with the f lines scanned above, and keep the library from inventing default
    // colours.
    mesh.ok = !text.empty() &&
              tinyobj::LoadObj(&attrib, &shapes, &materials, &warnings, &errors, &stream, nullptr, false, false);
    if (!mesh.ok)
        return mesh;
    mesh.positions = attrib.vertices.size() / 3;
    mesh.texcoords = attrib.texcoords.size() / 2;
    mesh.normals = attrib.normals.size() / 3;
    // Without default colours the array is filled only when the file has them, so its size tells
    // whether corners should include a colour.
    bool colored = attrib.colors.size() == attrib.vertices.size();
    std::vector<bool> used_v(mesh.positions), used_vt(mesh.texcoords), used_vn(mesh.normals);
    size_t face_number = 0;
    for (const tinyobj::shape_t& shape : shapes) {
        size_t at = 0;
        for (size_t f = 0; f < shape.mesh.num_face_vertices.size(); ++f) {
            size_t n = shape.mesh.num_face_vertices[f];
            std::string face_mtl = face_number < face_material.size() ? face_material[face_number] : "";
            ++face_number;
            // Splits a polygon into a fan around its first corner: four corners give 0 1 2 and 0 2
            // 3. Faces with fewer than three corners add nothing.
            for (size_t c = 2; c < n; ++c) {
                for (size_t k : {size_t(0), c - 1, c}) {
                    const tinyobj::index_t& index = shape.mesh.indices[at + k];
                    // Values go in as position, colour, texture coordinate, normal. An absent part
                    // is left out, not filled with zeros, so a corner that lost its normal differs
                    // in length from one that has it.
                    ObjCorner corner;
                    corner.material = face_mtl;
                    for (int a = 0; a < 3; ++a)
                        corner.values.push_back(attrib.vertices[3 * size_t(index.vertex_index) + size_t(a)]);
                    if (colored)
                        for (int a = 0; a < 3; ++a)
                            corner.values.push_back(attrib.colors[3 * size_t(index.vertex_index) + size_t(a)]);
                    if (index.texcoord_index >= 0)
                        for (int a = 0; a < 2; ++a)
                            corner.values.push_back(attrib.texcoords[2 * size_t(index.texcoord_index) + size_t(a)]);
                    if (index.normal_index >= 0)
                        for (int a = 0; a < 3; ++a)
                            corner.values.push_back(attrib.normals[3 * size_t(index.normal_index) + size_t(a)]);
                    // Marking happens inside the fan, so a position used just by a line or a
                    // two-corner face still counts as unused.
                    used_v[size_t(index.vertex_index)] = true;
                    if (index.texcoord_index >= 0)
                        used_vt[size_t(index.texcoord_index)] = true;
                    if (index.normal_index >= 0)
                        used_vn[size_t(index.normal_index)] = true;
                    mesh.corners.push_back(corner);
                }
            }
            // Moves on by the full corner count even if the face gave no triangle; otherwise later
            // faces would read the wrong indices.
            at += n;
        }
    }
    mesh.unused_positions = size_t(std::count(used_v.begin(), used_v.end(), false));
    mesh.unused_texcoords = size_t(std::count(used_vt.begin(), used_vt.end(), false));
    mesh.unused_normals = size_t(std::count(used_vn.begin(), used_vn.end(), false));
    return mesh;
}

// A small scene with a skin, a morph target, an animation, a texture and three primitives in one
// mesh. Its parts refer to each other by position in the model's lists, so the order in which they
// are added matters.
tinygltf::Model skinned_strip(int columns, int rows, const std::string& image_uri) {
    tinygltf::Model model;
    model.asset.version = "2.0";
    // Must come before the first primitive, since the views are all placed in buffer 0.
    model.buffers.emplace_back();
    tinygltf::Mesh mesh;
    mesh.name = "Strip";
    // The two halves both contain row rows / 2, so they meet along identical vertices stored
    // twice. The first uses separate views and the second the interleaved layout, with materials 0
    // and 1.
    mesh.primitives.push_back(strip_primitive(model, columns, rows, 0, rows / 2, false, 0));
    mesh.primitives.push_back(strip_primitive(model, columns, rows, rows / 2, rows, true, 1));
    // A primitive that is not triangles, without indices, to sit beside the two that can be
    // simplified.
    tinygltf::Primitive points;
    points.mode = TINYGLTF_MODE_POINTS;
    std::vector<float> point_positions = {0.5f, 0.5f, 1.0f, 0.25f, 1.5f, 1.0f, 0.75f, 1.0f, 1.0f};
    points.attributes["POSITION"] =
        add_accessor(model, add_view(model, float_bytes(point_positions), 0, TINYGLTF_TARGET_ARRAY_BUFFER), 0,
                     TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, 3);
    // The accessor was added just above, so it is still the last one.
    set_float_bounds(model.accessors.back(), point_positions, 3);
    // Every primitive of a mesh has the same number of morph targets.
    std::vector<float> point_delta(9, 0.0f);
    points.targets.push_back({{"POSITION", add_accessor(model, add_view(model, float_bytes(point_delta), 0,
                                                                        TINYGLTF_TARGET_ARRAY_BUFFER),
                                                        0, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, 3)}});
    set_float_bounds(model.accessors.back(), point_delta, 3);
    points.material = 0;
    mesh.primitives.push_back(points);
    // One default weight, for the single morph target.
    mesh.weights = {0.0};
    model.meshes.push_back(mesh);

    // Stored column by column. The second matrix moves y by -1, which cancels the resting
    // translation of Bend, so the strip is undeformed until the animation plays.
    std::vector<float> inverse_binds = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1,
                                        1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1, 0, 1};
    tinygltf::Skin skin;
    // Node numbers of Root and Bend. The values 0 and 1 in JOINTS_0 select from this list, not
    // from the nodes directly.
    skin.joints = {1, 2};
    skin.inverseBindMatrices = add_accessor(model, add_view(model, float_bytes(inverse_binds), 0, 0), 0,
                                            TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_MAT4, 2);
    model.skins.push_back(skin);

    tinygltf::Node body, root, bend;
    body.name = "Body";
    body.mesh = 0;
    body.skin = 0;
    root.name = "Root";
    root.children = {2};
    bend.name = "Bend";
    bend.translation = {0.0, 1.0, 0.0};
    // Fixes the node numbers used elsewhere: Body 0, Root 1 and Bend 2. The scene lists the first
    // two, as Bend is reached as a child of Root.
    model.nodes = {body, root, bend};
    tinygltf::Scene scene;
    scene.nodes = {0, 1};
    model.scenes.push_back(scene);
    model.defaultScene = 0;

    tinygltf::Animation animation;
    animation.name = "Wave";
    tinygltf::AnimationSampler sampler;
    std::vector<float> times = {0.0f, 1.0f};
    // Quaternions as x, y, z, w: no rotation, then 45 degrees about x, with the sine and cosine of
    // 22.5 degrees.
    std::vector<float> rotations = {0, 0, 0, 1, 0.3826834f, 0, 0, 0.9238795f};
    sampler.input = add_accessor(model, add_view(model, float_bytes(times), 0, 0), 0, TINYGLTF_COMPONENT_TYPE_FLOAT,
                                 TINYGLTF_TYPE_SCALAR, 2);
    // glTF requires bounds on the key times as well, here 0 and 1.
    set_float_bounds(model.accessors.back(), times, 1);
    sampler.output = add_accessor(model, add_view(model, float_bytes(rotations), 0, 0), 0,
                                  TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC4, 2);
    sampler.interpolation = "LINEAR";
    animation.samplers.push_back(sampler);
    tinygltf::AnimationChannel channel;
    channel.sampler = 0;
    channel.target_node = 2;
    channel.target_path = "rotation";
    animation.channels.push_back(channel);
    model.animations.push_back(animation);

    tinygltf::Image image;
    image.uri = image_uri;
    model.images.push_back(image);
    tinygltf::Texture texture;
    texture.source = 0;
    model.textures.push_back(texture);
    tinygltf::Material plain, textured;
    plain.name = "Plain";
    textured.name = "Textured";
    textured.pbrMetallicRoughness.baseColorTexture.index = 0;
    // The second half of the strip uses number 1, Textured, and so is the one that leads to the
    // image.
    model.materials = {plain, textured};
    return model;
}

// Serializes into memory, as a binary file or as indented JSON. The image writer must be set
// first, so that URIs pass through unchanged.
std::string gltf_bytes(const tinygltf::Model& model, bool binary) {
    tinygltf::TinyGLTF writer;
    writer.SetImageWriter(keep_uri, nullptr);
    std::ostringstream out;
    writer.WriteGltfSceneToStream(&model, out, true, binary);
    return out.str();
}

// The ending decides the format: exactly ".glb", in lower case, is read as binary and anything
// else as JSON. Error texts are dropped, so a test learns just whether loading worked.
bool load_gltf(const std::string& path, tinygltf::Model& model) {
    tinygltf::TinyGLTF loader;
    loader.SetImageLoader(ignore_image, nullptr);
    std::string errors, warnings;
    bool binary = path.size() > 4 && path.compare(path.size() - 4, 4, ".glb") == 0;
    return binary ? loader.LoadBinaryFromFile(&model, &errors, &warnings, path)
                  : loader.LoadASCIIFromFile(&model, &errors, &warnings, path);
}

// Describes each corner as a string of name=bytes; pieces. The bytes are raw, so equality is
// exact, and the same value stored in another component type counts as different. If an accessor
// cannot be read, the list is empty.
std::vector<std::string> gltf_corners(const tinygltf::Model& model, const tinygltf::Primitive& primitive) {
    // The attributes come from a map and so are sorted by name, whatever order the file had. Morph
    // data follows under names such as target0POSITION, which keeps it apart from the base
    // attribute.
    std::vector<std::pair<std::string, int>> attributes(primitive.attributes.begin(), primitive.attributes.end());
    for (size_t t = 0; t < primitive.targets.size(); ++t)
        for (const auto& attribute : primitive.targets[t])
            attributes.emplace_back("target" + std::to_string(t) + attribute.first, attribute.second);
    std::vector<qelt_mesh::DenseAccessor> dense(attributes.size());
    // read_dense returns its error text, so an empty string means success.
    for (size_t a = 0; a < attributes.size(); ++a)
        if (!qelt_mesh::read_dense(model, attributes[a].second, dense[a]).empty())
            return {};
    std::vector<uint32_t> indices;
    if (primitive.indices >= 0) {
        qelt_mesh::DenseAccessor index_dense;
        if (!qelt_mesh::read_dense(model, primitive.indices, index_dense).empty())
            return {};
        indices = qelt_mesh::dense_as_uints(model.accessors[size_t(primitive.indices)], index_dense);
    } else {
        // Without indices the vertices are taken in order. This needs at least one attribute, as
        // the count comes from the first.
        for (size_t v = 0; v < dense[0].count; ++v)
            indices.push_back(uint32_t(v));
    }
    std::vector<std::string> corners;
    for (uint32_t index : indices) {
        std::string corner;
        for (size_t a = 0; a < attributes.size(); ++a) {
            corner += attributes[a].first + "=";
            // An index past the end leaves the value empty, so the corner differs from a good one
            // and nothing is read out of bounds.
            if (index < dense[a].count)
                corner.append(reinterpret_cast<const char*>(&dense[a].bytes[index * dense[a].element_size]),
                              dense[a].element_size);
            corner += ";";
        }
        corners.push_back(corner);
    }
    return corners;
}

// Counts vertices that no index mentions. A primitive without readable indices gives SIZE_MAX,
// which cannot be mistaken for "none unused". POSITION must be present, because at throws without
// it.
size_t gltf_unused_vertices(const tinygltf::Model& model, const tinygltf::Primitive& primitive) {
    size_t count = model.accessors[size_t(primitive.attributes.at("POSITION"))].count;
    std::vector<bool> used(count);
    qelt_mesh::DenseAccessor index_dense;
    if (primitive.indices < 0 || !qelt_mesh::read_dense(model, primitive.indices, index_dense).empty())
        return SIZE_MAX;
    // Indices beyond the vertex count are skipped, as there is no flag to set for them.
    for (uint32_t index : qelt_mesh::dense_as_uints(model.accessors[size_t(primitive.indices)], index_dense))
        if (index < count)
            used[index] = true;
    return size_t(std::count(used.begin(), used.end(), false));
}

}  // namespace qelt_mesh_test

// Writes source glTF files and their one-file levels for the checks that run
// outside GoogleTest (the Khronos validator, Blender's importer) and prints
// the size of each against the source and the levels' index data:
//
//   qelt_lod_file_sample OUT_DIR PIRATE_OBJ [FILE.glb|FILE.gltf ...]
//
// Sources: the skinned fixture strip (64 x 64 quads) and the pirate turned
// into glTF here (one primitive per material), each as .glb and as .gltf
// with an embedded buffer. Levels keep 50 %, 25 % and 10 % of each
// mesh's triangles, simplified by meshoptimizer on positions alone.
// Further files given (with buffers embedded) are measured the same way.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <tuple>

#include <tiny_obj_loader.h>

#include "formats/gltf_elements.h"
#include "mesh/read/gltf_accessor.h"
#include "mesh/write/gltf_buffer.h"
#include "mesh/write/gltf_lod_file.h"
#include "mesh_fixtures.h"
#include "qelt_meshopt.h"

namespace {

// One entry per level: make_levels takes the number of levels from this array's length and hands
// entry l to simplify for level l.
const double kShares[] = {0.5, 0.25, 0.1};
// One entry more than kShares. build_lod_model receives it together with the levels, so a change
// to the number of levels has to touch both lists.
const std::vector<double> kCoverage = {0.5, 0.25, 0.1, 0.02};

// A 1 x 1 PNG for the strip's texture, so that validators find its image.
const unsigned char kPixelPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53, 0xde, 0x00, 0x00, 0x00,
    0x0c, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x38, 0xd0, 0xe0, 0x00, 0x00, 0x03, 0x84, 0x01, 0x81, 0x66,
    0x5e, 0xe1, 0x61, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// An empty string from read_dense means success. On a fault the text is dropped and an empty
// vector returned, so a caller cannot tell an unreadable accessor from one without elements. The
// accessor itself is indexed only after read_dense has accepted it.
std::vector<float> floats_of(const tinygltf::Model& model, int accessor) {
    qelt_mesh::DenseAccessor dense;
    if (!qelt_mesh::read_dense(model, accessor, dense).empty())
        return {};
    return qelt_mesh::dense_as_floats(model.accessors[size_t(accessor)], dense);
}

// Indices come back as 32 bits whatever width the file stores, which leaves room for the vertex
// offset make_levels adds to them.
std::vector<uint32_t> uints_of(const tinygltf::Model& model, int accessor) {
    qelt_mesh::DenseAccessor dense;
    if (!qelt_mesh::read_dense(model, accessor, dense).empty())
        return {};
    return qelt_mesh::dense_as_uints(model.accessors[size_t(accessor)], dense);
}

// Positions hold three floats per vertex and triangles index them. The result indexes the same
// vertices: the simplifier picks among them and makes no new ones, which is why make_levels can
// still look up the owner of each corner.
std::vector<uint32_t> simplify(const std::vector<float>& positions, const std::vector<uint32_t>& triangles,
                               double share) {
    size_t vertices = positions.size() / 3;
    // One attribute per vertex, zero everywhere, adds no error to a collapse whatever its weight,
    // so positions alone decide the result.
    std::vector<float> constant(vertices, 0.0f);
    float weight = 1.0f, error = 0.0f;
    // The simplifier needs room for the whole source index list, however small the target; the
    // list is cut to the returned count afterwards.
    std::vector<uint32_t> result(triangles.size());
    // Rounded down to whole triangles before going back to indices: 8,192 triangles at 0.1 give
    // 819.2, so 819 triangles or 2,457 indices. A target of none is raised to one triangle in the
    // call below.
    size_t target = size_t(double(triangles.size() / 3) * share) * 3;
    // The strides are in bytes: 12 for three floats, 4 for one. The error limit of 1.0 is relative
    // to the mesh's extent, loose enough that the triangle target normally ends the work; the
    // result can still stay above the target where the topology allows no further collapse.
    size_t count = meshopt_simplifyWithAttributes(result.data(), triangles.data(), triangles.size(), positions.data(),
                                                  vertices, 12, constant.data(), 4, &weight, 1, nullptr,
                                                  target < 3 ? 3 : target, 1.0f, 0, &error);
    result.resize(count);
    return result;
}

// Levels as the front end makes them: all triangle primitives of a mesh in
// one simplification over their vertices placed one after the other, then
// each triangle back to its primitive in that primitive's own numbering
// (a triangle whose corners lie in different primitives is left out).
std::vector<qelt_mesh::LodLevel> make_levels(const tinygltf::Model& model) {
    // Filled as levels[l].meshes[m][p], with m and p counting as in the source model, so every
    // mesh adds an entry to every level even when it has no triangles.
    std::vector<qelt_mesh::LodLevel> levels(std::size(kShares));
    for (const tinygltf::Mesh& mesh : model.meshes) {
        std::vector<float> positions;
        std::vector<uint32_t> triangles, first(mesh.primitives.size(), 0);
        std::vector<size_t> owner;  // per joined vertex
        for (size_t p = 0; p < mesh.primitives.size(); ++p) {
            const tinygltf::Primitive& primitive = mesh.primitives[p];
            if (primitive.mode != TINYGLTF_MODE_TRIANGLES && primitive.mode != -1)
                continue;
            // Where this primitive's vertices start in the joined list. If primitive 0 has 100
            // vertices, primitive 1 starts at 100 and its index 5 becomes 105.
            first[p] = uint32_t(positions.size() / 3);
            std::vector<float> own = floats_of(model, primitive.attributes.at("POSITION"));
            positions.insert(positions.end(), own.begin(), own.end());
            // resize gives the value p only to the elements it adds, so vertices of earlier
            // primitives keep their owner.
            owner.resize(positions.size() / 3, p);
            for (uint32_t index : uints_of(model, primitive.indices))
                triangles.push_back(first[p] + index);
        }
        for (size_t l = 0; l < levels.size(); ++l) {
            // Sized for all primitives, skipped ones included, so that p means the same here as in
            // the source mesh.
            std::vector<qelt_mesh::LodPrimitive> entries(mesh.primitives.size());
            // tinygltf's -1 stands for a mode that is not set, which glTF reads as triangles.
            // Points, lines and strips were not joined above, so they are marked to be kept and
            // their triangle list stays empty.
            for (size_t p = 0; p < mesh.primitives.size(); ++p)
                entries[p].keep = mesh.primitives[p].mode != TINYGLTF_MODE_TRIANGLES && mesh.primitives[p].mode != -1;
            std::vector<uint32_t> kept;
            // Each level starts from the source triangles, not from the level before, so errors do
            // not add up from level to level.
            if (!triangles.empty())
                kept = simplify(positions, triangles, kShares[l]);
            // Turns joined numbers back into the primitive's own: with a start of 100, joined
            // corner 105 becomes 5. Subtracting is valid only because all three corners were found
            // to have the same owner.
            for (size_t t = 0; t + 2 < kept.size(); t += 3) {
                size_t p = owner[kept[t]];
                if (owner[kept[t + 1]] == p && owner[kept[t + 2]] == p)
                    for (size_t c = 0; c < 3; ++c)
                        entries[p].triangles.push_back(kept[t + c] - first[p]);
            }
            levels[l].meshes.push_back(std::move(entries));
        }
    }
    return levels;
}

// Passes the vector's memory on byte for byte, without conversion, so T has to match the component
// type later given to add_accessor. The view goes into buffer 0, which must exist by then. The
// returned view index is what add_accessor takes.
template <typename T>
int add_data(tinygltf::Model& model, const std::vector<T>& values, int target) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(values.data());
    return qelt_mesh::add_buffer_view(model, 0, {bytes, bytes + values.size() * sizeof(T)}, 0, target);
}

// Sets no bounds; pirate_model adds them for positions. Each call may move the accessors in
// memory, so a reference to an earlier one must not be used after it.
int add_accessor(tinygltf::Model& model, int view, int component_type, int type, size_t count) {
    tinygltf::Accessor accessor;
    accessor.bufferView = view;
    accessor.componentType = component_type;
    accessor.type = type;
    accessor.count = count;
    model.accessors.push_back(accessor);
    return int(model.accessors.size() - 1);
}

// The pirate as an exporter would write it: a primitive per material, each
// with its own vertices (one per distinct position/texcoord/normal corner).
bool pirate_model(const std::string& path, tinygltf::Model& model) {
    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
    std::string warnings, errors;
    // The trailing slash is kept: "models/pirate.obj" gives "models/". Without a slash, npos + 1
    // wraps to 0 and the directory is empty.
    std::string directory = path.substr(0, path.rfind('/') + 1);
    // The last argument asks for triangulated faces; the grouping below relies on it when it reads
    // three corners per face at 3 * f.
    if (!tinyobj::LoadObj(&attrib, &shapes, &materials, &warnings, &errors, path.c_str(), directory.c_str(), true))
        return false;
    model.asset.version = "2.0";
    model.buffers.emplace_back();
    tinygltf::Mesh mesh;
    mesh.name = "Pirate";
    // Groups faces across shapes. The map is ordered by material id, so faces without a material
    // (-1) come first and the primitives' order is the same on every run.
    std::map<int, std::vector<tinyobj::index_t>> corners_by_material;
    for (const tinyobj::shape_t& shape : shapes)
        for (size_t f = 0; f < shape.mesh.num_face_vertices.size(); ++f)
            for (size_t c = 0; c < 3; ++c)
                corners_by_material[shape.mesh.material_ids[f]].push_back(shape.mesh.indices[3 * f + c]);
    for (const auto& group : corners_by_material) {
        std::map<std::tuple<int, int, int>, uint32_t> vertex_of;
        std::vector<float> positions, normals, uvs;
        std::vector<uint32_t> indices;
        for (const tinyobj::index_t& corner : group.second) {
            auto key = std::make_tuple(corner.vertex_index, corner.texcoord_index, corner.normal_index);
            auto found = vertex_of.find(key);
            if (found == vertex_of.end()) {
                // The size is read before the insertion, so the first distinct corner gets 0, the
                // next 1, matching the order in which the vertex data is pushed.
                found = vertex_of.emplace(key, uint32_t(vertex_of.size())).first;
                for (int a = 0; a < 3; ++a) {
                    positions.push_back(attrib.vertices[3 * size_t(corner.vertex_index) + size_t(a)]);
                    normals.push_back(corner.normal_index < 0 ? 0.0f
                                                              : attrib.normals[3 * size_t(corner.normal_index) + size_t(a)]);
                }
                float u = corner.texcoord_index < 0 ? 0.0f : attrib.texcoords[2 * size_t(corner.texcoord_index)];
                float v = corner.texcoord_index < 0 ? 0.0f : attrib.texcoords[2 * size_t(corner.texcoord_index) + 1];
                // OBJ counts v from the bottom of the image and glTF from the top: 0.25 becomes
                // 0.75.
                uvs.insert(uvs.end(), {u, 1.0f - v});
            }
            indices.push_back(found->second);
        }
        size_t count = positions.size() / 3;
        tinygltf::Primitive primitive;
        primitive.mode = TINYGLTF_MODE_TRIANGLES;
        primitive.attributes["POSITION"] = add_accessor(model, add_data(model, positions, TINYGLTF_TARGET_ARRAY_BUFFER),
                                                        TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, count);
        // Taken before the normals' accessor is added, since that may reallocate the vector and
        // leave this reference dangling.
        tinygltf::Accessor& position = model.accessors.back();
        // glTF requires bounds on positions. They start inside out so that the first vertex
        // replaces both; i % 3 then picks the axis, so value 7 is the y of vertex 2.
        position.minValues = {1e30, 1e30, 1e30};
        position.maxValues = {-1e30, -1e30, -1e30};
        for (size_t i = 0; i < positions.size(); ++i) {
            position.minValues[i % 3] = std::min(position.minValues[i % 3], double(positions[i]));
            position.maxValues[i % 3] = std::max(position.maxValues[i % 3], double(positions[i]));
        }
        primitive.attributes["NORMAL"] = add_accessor(model, add_data(model, normals, TINYGLTF_TARGET_ARRAY_BUFFER),
                                                      TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, count);
        primitive.attributes["TEXCOORD_0"] = add_accessor(model, add_data(model, uvs, TINYGLTF_TARGET_ARRAY_BUFFER),
                                                          TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC2, count);
        // Sixteen-bit indices reach vertices 0 to 65535, so a material's distinct corners have to
        // fit in that range.
        std::vector<uint16_t> narrow(indices.begin(), indices.end());
        primitive.indices = add_accessor(model, add_data(model, narrow, TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER),
                                         TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_SCALAR, narrow.size());
        tinygltf::Material material;
        // Only the name is carried over. Materials are appended in group order, so a primitive's
        // material index is its group's position and not the OBJ's material id.
        material.name = group.first >= 0 ? materials[size_t(group.first)].name : "Default";
        model.materials.push_back(material);
        primitive.material = int(model.materials.size() - 1);
        mesh.primitives.push_back(primitive);
    }
    // The zeros below, like buffer 0 above, are right only because the caller passes an empty
    // model.
    model.meshes.push_back(mesh);
    tinygltf::Node node;
    node.name = "Pirate";
    node.mesh = 0;
    model.nodes.push_back(node);
    model.scenes.emplace_back();
    model.scenes[0].nodes = {0};
    model.defaultScene = 0;
    return true;
}

// Counts index data of the meshes added after the source's, and only where the accessor lies in
// the model's last buffer view; a primitive whose indices lie in another view adds nothing. An
// accessor of 2,457 sixteen-bit indices counts as 4,914 bytes.
size_t index_bytes(const tinygltf::Model& built, size_t source_meshes) {
    size_t total = 0;
    for (size_t m = source_meshes; m < built.meshes.size(); ++m)
        for (const tinygltf::Primitive& primitive : built.meshes[m].primitives)
            if (primitive.indices >= 0 && built.accessors[size_t(primitive.indices)].bufferView ==
                                              int(built.bufferViews.size() - 1)) {
                const tinygltf::Accessor& accessor = built.accessors[size_t(primitive.indices)];
                total += accessor.count * qelt_mesh::element_size(accessor.componentType, accessor.type);
            }
    return total;
}

// A failed open leaves the stream failed and the insertion does nothing, so the one test at the
// end covers both. Binary mode keeps the bytes, and so the measured sizes, exact.
bool write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    return bool(out);
}

// Writes NAME.EXT and NAME_lods.EXT; prints one row of sizes.
bool write_pair(const std::string& dir, const std::string& name, const std::string& source_bytes, bool binary) {
    // The source is written and loaded again, so levels are built from what a reader gets from the
    // file rather than from the model in memory.
    std::string ext = binary ? ".glb" : ".gltf";
    tinygltf::Model reread;
    if (!write_bytes(dir + "/" + name + ext, source_bytes) ||
        !qelt_mesh_test::load_gltf(dir + "/" + name + ext, reread))
        return false;
    tinygltf::Model built;
    std::string bytes;
    std::string fault = qelt_mesh::build_lod_model(reread, make_levels(reread), kCoverage, built);
    if (fault.empty())
        fault = qelt_mesh::encode_lod_file(built, binary, dir, dir, bytes);
    if (!fault.empty() || !write_bytes(dir + "/" + name + "_lods" + ext, bytes)) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), fault.c_str());
        return false;
    }
    size_t indices = index_bytes(built, reread.meshes.size());
    // Embedded buffers are base64: a third larger.
    double limit = double(source_bytes.size()) + 1.1 * double(indices) * (binary ? 1.0 : 4.0 / 3.0);
    // Passing the limit only prints NO; the function still returns true and the exit status does
    // not change.
    std::printf("| %s%s | %zu | %zu | %zu | %.0f | %s |\n", name.c_str(), ext.c_str(), source_bytes.size(),
                bytes.size(), indices, limit, double(bytes.size()) <= limit ? "yes" : "NO");
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: qelt_lod_file_sample OUT_DIR PIRATE_OBJ [FILE.glb|FILE.gltf ...]\n");
        return 2;
    }
    std::string dir = argv[1];
    std::error_code error;
    // This overload reports through the error code instead of throwing. A folder that could not be
    // made shows up at the first write, which ends the run with 1.
    std::filesystem::create_directories(dir, error);
    tinygltf::Model strip = qelt_mesh_test::skinned_strip(64, 64, "strip.png");
    tinygltf::Model pirate;
    if (!pirate_model(argv[2], pirate)) {
        std::fprintf(stderr, "cannot read %s\n", argv[2]);
        return 2;
    }
    // Written ahead of the strip's own files, which name this image and are read back from the
    // same folder.
    if (!write_bytes(dir + "/strip.png", std::string(std::begin(kPixelPng), std::end(kPixelPng))))
        return 1;
    std::printf("| source | source bytes | one-file bytes | level index bytes | limit | within |\n|---|---|---|---|---|---|\n");
    bool ok = true;
    for (bool binary : {true, false}) {
        // The call stands left of && so that a failed pair does not keep the later ones from being
        // written and measured.
        ok = write_pair(dir, "strip", qelt_mesh_test::gltf_bytes(strip, binary), binary) && ok;
        ok = write_pair(dir, "pirate", qelt_mesh_test::gltf_bytes(pirate, binary), binary) && ok;
    }
    // Files made elsewhere (say, exported by Blender), measured as they are.
    for (int a = 3; a < argc; ++a) {
        std::string path = argv[a], name = path.substr(path.rfind('/') + 1);
        // Any name not ending in ".glb" is taken as .gltf, which also decides the base64 factor in
        // its limit.
        bool binary = name.size() > 4 && name.compare(name.size() - 4, 4, ".glb") == 0;
        std::ifstream in(path, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        // The file is wholly in memory before write_pair writes a copy under its base name, so an
        // input already in OUT_DIR can be measured too. One that cannot be opened is skipped and
        // makes the exit status 1.
        ok = in && write_pair(dir, name.substr(0, name.rfind('.')), bytes.str(), binary) && ok;
    }
    return ok ? 0 : 1;
}

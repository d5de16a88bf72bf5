/*
 * Reads a source mesh into one MeshFile and turns the triangles chosen for a level back into
 * output bytes, with separate paths for OBJ and glTF. prepare_writing derives a LevelWriting from
 * the file once; level_bytes and lod_file_bytes take it as const, so it has to be filled before
 * either runs. Faults travel as returned strings, an empty one meaning success.
 */
#include "mesh/mesh_file.h"

#include <algorithm>
#include <cctype>

#include "mesh/gltf_lod_file.h"
#include "mesh/input_files.h"
#include "mesh/paths.h"

namespace qelt_mesh {

namespace {

// Screen shares at which each level gives way to the next: halved per
// level, and the last level stays down to 1% of the screen.
std::vector<double> coverage_hints(size_t levels) {
    // The list has one entry more than there are levels: two levels give 0.5, 0.25 and 0.01.
    std::vector<double> hints;
    double share = 1.0;
    for (size_t l = 0; l < levels; ++l) {
        share *= 0.5;
        hints.push_back(share);
    }
    // The minimum keeps the list from rising at its end: after seven levels share is 0.0078,
    // already below 0.01, and is repeated instead.
    hints.push_back(std::min(share, 0.01));
    return hints;
}

}  // namespace

MeshFormat format_of(const std::string& path) {
    std::string stem, extension;
    split_extension(file_name_of(path), stem, extension);
    // tolower is undefined for negative values, which a plain char above 127 can be, hence the
    // cast through unsigned char.
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".obj"    ? MeshFormat::kObj
           : extension == ".gltf" ? MeshFormat::kGltf
           : extension == ".glb"  ? MeshFormat::kGlb
                                  : MeshFormat::kUnknown;
}

// Every format but kObj goes to the glTF reader, kUnknown included, so a caller has to sort
// unknown files out first. Path, directory and format are set even when a fault is returned.
std::string read_mesh_file(const std::string& path, MeshFormat format, const FileAccessPolicy& policy,
                           MeshFile& file) {
    file.path = path;
    file.directory = directory_of(path);
    file.format = format;
    if (format != MeshFormat::kObj)
        return read_gltf(path, format == MeshFormat::kGlb, policy, file.model, file.gltf);
    std::string fault = read_obj(path, policy, file.model, file.obj);
    // Which names came from "g" lines, so that levels keep them groups.
    std::string text;
    // This reads the file a second time; if that fails, the names stay empty and the mesh still
    // counts as read.
    if (fault.empty() && read_input_file(path, text).empty())
        file.obj_group_names = obj_group_names(text);
    return fault;
}

void prepare_writing(const MeshFile& file, const std::string& stamp, bool embed_images, LevelWriting& writing) {
    writing.stamp = stamp;
    if (file.format == MeshFormat::kObj) {
        make_obj_portable(file.obj.material_libraries, file.directory, writing.portable, writing.obj.libraries);
        writing.obj.groups = file.obj_group_names;
        writing.obj.comment = stamp;
        return;
    }
    // A copy, because file is const and make_gltf_portable works on the model it is given.
    writing.gltf = file.gltf.model;
    make_gltf_portable(writing.gltf, file.directory, embed_images, writing.portable);
}

std::string level_bytes(const MeshFile& file, const PartIndices& level, const LevelWriting& writing,
                        std::string& bytes) {
    if (file.format == MeshFormat::kObj) {
        bytes = write_obj(file.model, file.obj, level, writing.obj);
        return "";
    }
    return write_gltf(file.model, file.gltf, writing.gltf, level, writing.stamp, bytes);
}

// Works from writing.gltf, which prepare_writing fills for formats other than OBJ only. Each entry
// of levels must run parallel to file.model.parts.
std::string lod_file_bytes(const MeshFile& file, const std::vector<PartIndices>& levels, const LevelWriting& writing,
                           std::string& bytes) {
    const tinygltf::Model& source = writing.gltf;
    std::vector<LodLevel> lod_levels(levels.size());
    for (size_t l = 0; l < levels.size(); ++l) {
        std::vector<std::vector<LodPrimitive>>& meshes = lod_levels[l].meshes;
        meshes.resize(source.meshes.size());
        for (size_t p = 0; p < file.model.parts.size(); ++p) {
            const MeshPart& part = file.model.parts[p];
            // Primitives that are not parts (points, lines) are carried as
            // they are.
            if (meshes[part.mesh].empty()) {
                // The first part of a mesh sizes its list and marks all primitives as kept; later
                // parts find it filled and leave it alone. With triangles at 0 and 2 and lines at
                // 1, the parts clear keep on 0 and 2, and 1 stays kept.
                meshes[part.mesh].resize(source.meshes[part.mesh].primitives.size());
                for (LodPrimitive& primitive : meshes[part.mesh])
                    primitive.keep = true;
            }
            LodPrimitive& primitive = meshes[part.mesh][part.primitive];
            primitive.keep = false;
            primitive.triangles = levels[l][p];
        }
    }
    tinygltf::Model model;
    std::string fault = build_lod_model(source, lod_levels, coverage_hints(levels.size()), model);
    if (!fault.empty())
        return fault;
    // The mark has to go on before encoding, since the bytes are made from this model.
    mark_written_model(model, writing.stamp);
    // Image references are already as the output needs them.
    return encode_lod_file(model, file.format == MeshFormat::kGlb, file.directory, file.directory, bytes);
}

}  // namespace qelt_mesh

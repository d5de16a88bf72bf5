#include "mesh/mesh_file.h"

#include <cctype>

#include "mesh/paths.h"

namespace qelt_mesh {

MeshFormat format_of(const std::string& path) {
    std::string stem, extension;
    split_extension(file_name_of(path), stem, extension);
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".obj"    ? MeshFormat::kObj
           : extension == ".gltf" ? MeshFormat::kGltf
           : extension == ".glb"  ? MeshFormat::kGlb
                                  : MeshFormat::kUnknown;
}

std::string read_mesh_file(const std::string& path, MeshFormat format, const FileAccessPolicy& policy,
                           MeshFile& file) {
    file.path = path;
    file.directory = directory_of(path);
    file.format = format;
    if (format == MeshFormat::kObj)
        return read_obj(path, policy, file.model, file.obj);
    return read_gltf(path, format == MeshFormat::kGlb, policy, file.model, file.gltf);
}

std::string level_bytes(const MeshFile& file, const PartIndices& level, const std::string& output_dir,
                        std::string& bytes) {
    if (file.format == MeshFormat::kObj) {
        bytes = write_obj(file.model, file.obj, level, file.directory, output_dir);
        return "";
    }
    return write_gltf(file.model, file.gltf, level, file.directory, output_dir, bytes);
}

}  // namespace qelt_mesh

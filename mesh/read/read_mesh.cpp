/*
 * Picks a reader by format and hands its fault, an empty string on success, back to the caller.
 * read_input_mesh first fills the access policy with the allowed folders and the input's own,
 * since the readers work under that policy, then sends scene formats to read_scene_input and the
 * rest to read_mesh_file.
 */
#include "mesh/read/read_mesh.h"

#include "files/file_access.h"
#include "files/paths.h"
#include "mesh/read/gltf_read.h"
#include "mesh/read/obj_read.h"
#include "mesh/read/scene_input.h"
#include "mesh/options/find_tool.h"

namespace qelt_mesh {

std::string read_mesh_file(const std::string& path, MeshFormat format, const FileAccessPolicy& policy,
                           MeshFile& file) {
    file.path = path;
    file.directory = directory_of(path);
    file.format = format;
    if (format == MeshFormat::kObj)
        return read_obj(path, policy, file.model, file.obj);
    return read_gltf(path, format == MeshFormat::kGlb, policy, file.model, file.gltf);
}

// Reads an input of a known format; the files it refers to are read
// through the file access policy: its own folder and --allow-outside.
std::string read_input_mesh(const Options& options, const std::string& path, MeshFormat format, MeshFile& file) {
    // A reference into file, so that read_scene_input, which takes no policy argument, finds these
    // folders in file.access.
    FileAccessPolicy& policy = file.access;
    for (const std::string& root : options.allow_outside) {
        std::string fault = add_allowed_root(root, policy);
        if (!fault.empty())
            return fault;
    }
    std::string fault = set_input_folder(path, policy);
    if (fault.empty() && is_scene_format(format)) {
        // read_scene_input takes the input's path from file.path, so it must be set before the
        // call; read_mesh_file sets these three itself.
        file.path = path;
        file.directory = directory_of(path);
        file.format = format;
        fault = read_scene_input(default_scene_reader_path(), options.timeout_seconds, options.allow_outside, file,
                                 file.notes);
    } else if (fault.empty()) {
        fault = read_mesh_file(path, format, policy, file);
    }
    return fault.empty() ? "" : path + ": " + fault;
}

}  // namespace qelt_mesh

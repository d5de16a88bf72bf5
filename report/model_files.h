// The files behind each model of a report: the model file itself and every
// file it refers to (OBJ material libraries and their textures, glTF
// buffers and images), each read once however many models share it.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "files/file_access.h"
#include "report/obj_geometry.h"

namespace qelt_report {

struct EmbeddedFile {
    std::string real_path;
    std::string bytes;
};

struct ModelFiles {
    std::string kind;  // "obj", "gltf" or "glb"
    size_t main = 0;   // index into the shared files
    // Each reference as the model's loader will ask for it, to a file.
    std::map<std::string, size_t> refs;
    std::vector<std::string> material_libraries;  // OBJ: the mtllib references
    // OBJ: the packed mesh's counts and groups (its arrays are the main
    // file's bytes, not kept here).
    PackedGeometry geometry;
};

struct FileSet {
    std::vector<EmbeddedFile> files;
    std::map<std::string, size_t> index_of;  // into files, by real path
    std::vector<std::string> notes;  // references left out, and why
    // What references may reach: the policy every read of a file a model
    // names goes through, its allowed roots set by set_roots.
    qelt_mesh::FileAccessPolicy policy;
    size_t bytes_read = 0;  // charged against the policy's total
    std::vector<std::string> model_folders;  // real paths
};

// Sets the folders and files that references may reach: allowed (folders,
// or single files), or the folders of the model paths when allowed is
// empty. Returns an empty string, or the fault.
std::string set_roots(const std::vector<std::string>& model_paths, const std::vector<std::string>& allowed,
                      FileSet& set);

// Reads a model and what it refers to into set; an OBJ model's main file
// is its packed geometry (geometry_bytes). A reference that is
// missing, unreadable or outside the roots is left out with a note; the
// model file itself must be readable. Returns an empty string, or the fault.
std::string collect_model(const std::string& path, FileSet& set, ModelFiles& model);

}  // namespace qelt_report

// A mesh file of any format the front end reads: the one place that tells
// the formats apart.
#pragma once

#include <string>

#include "mesh/gltf_file.h"
#include "mesh/mesh_model.h"
#include "mesh/obj_file.h"

namespace qelt_mesh {

enum class MeshFormat { kUnknown, kObj, kGltf, kGlb };

// The format a file name's extension stands for, in any case.
MeshFormat format_of(const std::string& path);

struct MeshFile {
    std::string path;
    std::string directory;  // the file's own, which its relative references start from
    MeshFormat format = MeshFormat::kUnknown;
    MeshModel model;
    // What a level of the file's format needs beyond the model; only the
    // one of its format is filled.
    ObjLayout obj;
    GltfLayout gltf;
};

// Reads path, of a known format, into file. Returns an empty string, or the
// fault (without the file name).
// Files it refers to are read or checked through policy.
std::string read_mesh_file(const std::string& path, MeshFormat format, const FileAccessPolicy& policy,
                           MeshFile& file);

// The bytes of a level of file in its own format, its files referred to from
// output_dir. Returns an empty string, or the fault.
std::string level_bytes(const MeshFile& file, const PartIndices& level, const std::string& output_dir,
                        std::string& bytes);

}  // namespace qelt_mesh

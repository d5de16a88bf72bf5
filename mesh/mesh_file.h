// A mesh file of any format the front end reads: the one place that tells
// the formats apart.
#pragma once

#include <string>
#include <vector>

#include "mesh/gltf_file.h"
#include "mesh/mesh_model.h"
#include "mesh/obj_file.h"
#include "mesh/portable_files.h"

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
    std::vector<std::string> obj_group_names;  // the names on "g" lines
};

// Reads path, of a known format, into file. Returns an empty string, or the
// fault (without the file name).
// Files it refers to are read or checked through policy.
std::string read_mesh_file(const std::string& path, MeshFormat format, const FileAccessPolicy& policy,
                           MeshFile& file);

// What every level file of an input carries besides its triangles, and
// the files it refers to, brought beside it.
struct LevelWriting {
    std::string stamp;
    PortableFiles portable;
    ObjNaming obj;           // OBJ: the material libraries' names beside the levels
    tinygltf::Model gltf;    // glTF: the source with its images made portable
};

// Prepares writing: the files the levels refer to, read and renamed.
// embed_images holds image files in the output (for .glb).
void prepare_writing(const MeshFile& file, const std::string& stamp, bool embed_images, LevelWriting& writing);

// The bytes of one level of file in its own format. Returns an empty
// string, or the fault.
std::string level_bytes(const MeshFile& file, const PartIndices& level, const LevelWriting& writing,
                        std::string& bytes);

// The bytes of one glTF file with every level (see gltf_lod_file.h), as
// .glb when the input is one. Returns an empty string, or the fault.
std::string lod_file_bytes(const MeshFile& file, const std::vector<PartIndices>& levels, const LevelWriting& writing,
                           std::string& bytes);

}  // namespace qelt_mesh

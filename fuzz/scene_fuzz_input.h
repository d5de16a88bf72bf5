// The inputs of the scene readers' fuzz targets: a character file and the
// files a reader looks for beside it, in one string of bytes. The first
// byte chooses the file type from the target's family (modulo their
// number); the rest is the file, then, after each kNextFile, the next of
// the files its type names beside it. Shared by the targets and the seeds.
#pragma once

#include <string>
#include <vector>

#include "mesh/mesh_formats.h"

namespace qelt_fuzz {

// The readers, one target each: coverage feedback comes from our own
// readers only (assimp is not instrumented), so each family gets its time.
enum class SceneFamily { kAssimp, kIqm, kMd };

struct SceneFileType {
    qelt_mesh::MeshFormat format;
    std::string name;                 // the file's name in the input's folder
    std::vector<std::string> beside;  // the names the further files take
};

constexpr char kNextFile[] = "@@next-file@@";

const std::vector<SceneFileType>& scene_file_types(SceneFamily family);

struct SceneInput {
    const SceneFileType* type = nullptr;
    std::string file;
    // At most type->beside.size(); an empty one stands for no file.
    std::vector<std::string> beside;
};

// Splits bytes; size must be at least 1.
SceneInput decode_scene_input(SceneFamily family, const unsigned char* bytes, size_t size);

// The bytes of a seed: the type of that name, the file, the files beside.
std::string encode_scene_input(SceneFamily family, const std::string& name, const std::string& file,
                               const std::vector<std::string>& beside = {});

}  // namespace qelt_fuzz

// The file types the front end reads, by the ends of their names.
#pragma once

#include <string>

namespace qelt_mesh {

// OBJ and glTF are read and written in their own format; every other
// format is read into a glTF model by qelt-scene-read (scene_read/), and its levels
// are written as .glb.
enum class MeshFormat {
    kUnknown,
    kObj,
    kGltf,
    kGlb,
    kFbx,
    kCollada,
    kBlitz3d,
    kDirectX,
    kSmd,
    kMd5,
    kOgre,
    kIqm,
    kMd2,
    kMd3,
};

// The format a file name's ending stands for, in any case.
MeshFormat format_of(const std::string& path);

// A file name without the ending that names its format ("hero" for
// "hero.mesh.xml"); the whole name when none does.
std::string format_stem(const std::string& name);

// Whether the format is read into a glTF model whose levels are .glb
// files: every format but OBJ and glTF itself.
bool is_scene_format(MeshFormat format);

// Whether the levels of a file of this format are .glb files.
bool writes_glb(MeshFormat format);

// The ending of the levels of a file of this format: its own for OBJ and
// glTF (as the file spells it), ".glb" for the others.
std::string level_extension(MeshFormat format, const std::string& name);

// Every ending the front end reads, for messages: ".obj, .gltf, .glb, …".
const char* readable_endings();

}  // namespace qelt_mesh

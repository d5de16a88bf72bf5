// Files a level refers to, brought beside it so that the output folder
// works wherever it is moved: image files of glTF input (copied, or
// embedded in .glb), and the material libraries of OBJ input with the
// textures they name (copied, the names in them made bare, as Blender's
// OBJ importer looks for textures in the OBJ file's own folder).
//
// A referenced file is read through the input's file access policy (its
// folder and --allow-outside, links followed, regular files within the
// caps, image files within the image caps and each read once however many
// images name it: files/image_files.h); one that is refused or missing is
// not copied, and a note says so.
#pragma once

#include <string>
#include <vector>

#include <tiny_gltf.h>

#include "files/file_access.h"

namespace qelt_mesh {

// A file to write beside the levels.
struct CopiedFile {
    std::string name;
    std::string bytes;
};

struct PortableFiles {
    std::vector<CopiedFile> files;
    std::vector<std::string> notes;
};

// Rewrites the image references of model: an image file named by a
// relative uri becomes a buffer of its own with a view that every image
// naming the file shares (embed; a level merges the buffers), or a copy
// named by its bare file name. One not copied is named from output_dir as
// the source named it from source_dir.
void make_gltf_portable(tinygltf::Model& model, const FileAccessPolicy& policy, const std::string& source_dir,
                        const std::string& output_dir, bool embed, PortableFiles& portable);

// Copies each material library (named from the input's folder) with the
// textures it names; names[i] is what a level's "mtllib" line calls
// libraries[i].
void make_obj_portable(const std::vector<std::string>& libraries, const FileAccessPolicy& policy,
                       PortableFiles& portable, std::vector<std::string>& names);

}  // namespace qelt_mesh

// glTF 2.0 files (.gltf and .glb) into a mesh model with a part per
// triangle primitive.
#pragma once

#include <string>

#include <tiny_gltf.h>

#include "files/file_access.h"
#include "formats/gltf_uris.h"
#include "mesh/mesh_file.h"

namespace qelt_mesh {

// Reads a .gltf (binary false) or .glb file into a model with a part per
// triangle primitive that has triangles. Returns an empty string, or the
// fault. Files it refers to are read through policy.
std::string read_gltf(const std::string& path, bool binary, const FileAccessPolicy& policy, MeshModel& model,
                      GltfLayout& layout);

// The same for a file's bytes, already read within the input's cap (the
// .glb that qelt-scene-read makes of another format); they are released
// once parsed.
std::string read_gltf_bytes(std::string& bytes, bool binary, const FileAccessPolicy& policy, MeshModel& model,
                            GltfLayout& layout);

// Checks every reference to an accessor, buffer view or buffer in model, so
// that rewriting them cannot go astray. Returns an empty string, or the fault.
std::string check_references(const tinygltf::Model& model);

// Checks that the nodes form trees: every child exists, has one parent and
// is not its own ancestor, so that whatever walks the tree ends. Returns an
// empty string, or the fault.
std::string check_node_tree(const tinygltf::Model& model);

// Refuses an extension the file requires that this program does not know:
// a level would carry it over without honouring it. Returns an empty
// string, or the fault.
std::string check_required_extensions(const tinygltf::Model& model);

// Checks each URI listed before parsing through the policy: a file
// reference as check_uri does, an image file within the image caps
// (files/image_files.h; one that is not there is no fault: the levels only
// refer to it), a data: URI by the size its text decodes to.
// Returns an empty string, or the first refusal.
std::string check_gltf_uris(const FileAccessPolicy& policy, const std::vector<GltfUri>& uris);

}  // namespace qelt_mesh

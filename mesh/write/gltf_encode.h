// Encoding a finished model as .gltf text or .glb bytes.
#pragma once

#include <string>

#include <tiny_gltf.h>

namespace qelt_mesh {

// Encodes model as .glb (binary) or as indented .gltf text with its
// buffers embedded. refer_to_image (given user) writes each image's
// reference. An object with nothing in it stays "{}". what names the model
// in a fault ("the level"). A .glb's binary buffer is held aside while the
// JSON is written and given back: model is as it was on return. Returns an
// empty string, or the fault.
std::string encode_gltf(tinygltf::Model& model, bool binary, tinygltf::WriteImageDataFunction refer_to_image,
                        void* user, const std::string& what, std::string& bytes);

}  // namespace qelt_mesh

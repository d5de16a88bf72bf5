// Appending data to a model's buffers.
#pragma once

#include <cstddef>
#include <vector>

#include <tiny_gltf.h>

namespace qelt_mesh {

// Pads bytes with zeros to a multiple of 4: a buffer view that starts
// there keeps every accessor's components aligned.
void align4(std::vector<unsigned char>& bytes);

// Appends data to the model's buffer as a new buffer view starting on a
// 4-byte boundary. Returns the view's number.
int add_buffer_view(tinygltf::Model& model, int buffer, const std::vector<unsigned char>& data, size_t stride,
                    int target);

// Moves image, if it is held as its file's bytes (no uri, no buffer view),
// into a new view of the model's buffer. Returns whether it did.
bool move_image_bytes(tinygltf::Model& model, size_t image, int buffer);

}  // namespace qelt_mesh

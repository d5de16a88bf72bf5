/*
 * Grows a model's buffer at its end and records each appended piece, image bytes included, as a
 * buffer view.
 */
#include "mesh/write/gltf_buffer.h"

namespace qelt_mesh {

void align4(std::vector<unsigned char>& bytes) {
    // Adding 3 and clearing the two low bits rounds up: 5 gives 8, and 8 stays 8.
    bytes.resize((bytes.size() + 3) & ~size_t(3));
}

int add_buffer_view(tinygltf::Model& model, int buffer, const std::vector<unsigned char>& data, size_t stride,
                    int target) {
    std::vector<unsigned char>& bytes = model.buffers[static_cast<size_t>(buffer)].data;
    // Padding comes before byteOffset is read, so the offset is where data lands.
    align4(bytes);
    tinygltf::BufferView view;
    view.buffer = buffer;
    view.byteOffset = bytes.size();
    view.byteLength = data.size();
    view.byteStride = stride;
    view.target = target;
    bytes.insert(bytes.end(), data.begin(), data.end());
    model.bufferViews.push_back(view);
    return static_cast<int>(model.bufferViews.size() - 1);
}

bool move_image_bytes(tinygltf::Model& model, size_t image, int buffer) {
    tinygltf::Image& held = model.images[image];
    if (!held.uri.empty() || held.bufferView >= 0 || held.image.empty())
        return false;
    // held stays valid here: the call grows bufferViews and the buffer, not images.
    held.bufferView = add_buffer_view(model, buffer, held.image, 0, 0);
    held.image.clear();
    return true;
}

}  // namespace qelt_mesh

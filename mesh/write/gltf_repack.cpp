// Keeping a written model's buffers to what it refers to.
#include <cstring>

#include "formats/gltf_references.h"
#include "mesh/write/gltf_buffer.h"
#include "mesh/write/gltf_write.h"

namespace qelt_mesh {

// Accessors are thinned out before views, so that a view only a dropped accessor used is no longer
// referred to when views are counted. Every view kept must lie within its buffer's data, as the
// copy takes its range as given.
void repack_buffers(tinygltf::Model& model) {
    std::vector<int> accessor_number(model.accessors.size(), -1);
    for_each_accessor_reference(model, [&](int index) {
        if (index >= 0)
            accessor_number[static_cast<size_t>(index)] = 0;
    });
    // Here -1 means unreferenced and 0 referenced, until each kept entry gets its new number. With
    // accessors 0 and 2 in use out of three, the table ends as 0, -1, 1.
    std::vector<tinygltf::Accessor> accessors;
    for (size_t a = 0; a < accessor_number.size(); ++a) {
        if (accessor_number[a] == 0) {
            accessor_number[a] = static_cast<int>(accessors.size());
            accessors.push_back(std::move(model.accessors[a]));
        }
    }
    model.accessors = std::move(accessors);
    // Each reference may be renumbered only once: a second pass would look up a new number as if
    // it were an old one.
    for_each_accessor_reference(model, [&](int& index) {
        if (index >= 0)
            index = accessor_number[static_cast<size_t>(index)];
    });

    std::vector<int> view_number(model.bufferViews.size(), -1);
    for_each_view_reference(model, [&](int index) {
        if (index >= 0)
            view_number[static_cast<size_t>(index)] = 0;
    });
    tinygltf::Buffer packed;
    if (!model.buffers.empty())
        packed.name = model.buffers[0].name;
    // Room for every view at once, and each buffer let go after its last
    // view, so that images (a buffer each, see portable_files.h) are not
    // held twice.
    size_t total = 0;
    std::vector<size_t> last_view(model.buffers.size(), 0);
    for (size_t v = 0; v < view_number.size(); ++v) {
        if (view_number[v] != 0)
            continue;
        // Rounded up to four as the padding will be, so a 10-byte view counts 12 and the reserved
        // room suffices without reallocating.
        total += (model.bufferViews[v].byteLength + 3) & ~size_t(3);
        // Views come in ascending order, so the last write for a buffer is its highest kept view.
        last_view[static_cast<size_t>(model.bufferViews[v].buffer)] = v;
    }
    packed.data.reserve(total);
    std::vector<tinygltf::BufferView> views;
    for (size_t v = 0; v < view_number.size(); ++v) {
        if (view_number[v] != 0)
            continue;
        view_number[v] = static_cast<int>(views.size());
        tinygltf::BufferView view = std::move(model.bufferViews[v]);
        const std::vector<unsigned char>& from = model.buffers[static_cast<size_t>(view.buffer)].data;
        // Every view starts 4-aligned, which keeps each accessor's
        // components aligned as they were.
        align4(packed.data);
        size_t start = packed.data.size();
        packed.data.insert(packed.data.end(), from.begin() + static_cast<std::ptrdiff_t>(view.byteOffset),
                           from.begin() + static_cast<std::ptrdiff_t>(view.byteOffset + view.byteLength));
        // This needs the view's old buffer number, so it has to come before that is set to 0.
        if (last_view[static_cast<size_t>(view.buffer)] == v)
            std::vector<unsigned char>().swap(model.buffers[static_cast<size_t>(view.buffer)].data);
        view.buffer = 0;
        view.byteOffset = start;
        views.push_back(std::move(view));
    }
    model.bufferViews = std::move(views);
    for_each_view_reference(model, [&](int& index) {
        if (index >= 0)
            index = view_number[static_cast<size_t>(index)];
    });
    model.buffers.clear();
    // With no views left the model gets no buffer at all, since glTF doesn't allow one of zero
    // length.
    if (!model.bufferViews.empty()) {
        align4(packed.data);
        model.buffers.push_back(std::move(packed));
    }
}

}  // namespace qelt_mesh

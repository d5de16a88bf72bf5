// Keeping a written model's buffers to what it refers to.
#include <cstring>

#include "mesh/gltf_file.h"

namespace qelt_mesh {

namespace {

// Calls visit on every place the model refers to an accessor.
template <typename Model, typename Visit>
void for_each_accessor_reference(Model& model, Visit visit) {
    // Fields are passed by reference, so a visitor taking int& renumbers them in place, while one
    // taking int only reads, which also lets a const Model be walked.
    for (auto& mesh : model.meshes) {
        for (auto& primitive : mesh.primitives) {
            for (auto& attribute : primitive.attributes)
                visit(attribute.second);
            // A primitive drawn without indices holds -1 here, and so does a skin without matrices
            // below, so every visitor must accept negative numbers.
            visit(primitive.indices);
            for (auto& target : primitive.targets)
                for (auto& attribute : target)
                    visit(attribute.second);
        }
    }
    for (auto& skin : model.skins)
        visit(skin.inverseBindMatrices);
    for (auto& animation : model.animations) {
        for (auto& sampler : animation.samplers) {
            visit(sampler.input);
            visit(sampler.output);
        }
    }
}

// Calls visit on every place the model refers to a buffer view.
template <typename Model, typename Visit>
void for_each_view_reference(Model& model, Visit visit) {
    for (auto& accessor : model.accessors) {
        visit(accessor.bufferView);
        // The sparse views count only while isSparse is set; clearing the flag is enough to
        // release them at the next repack.
        if (accessor.sparse.isSparse) {
            visit(accessor.sparse.indices.bufferView);
            visit(accessor.sparse.values.bufferView);
        }
    }
    for (auto& image : model.images)
        visit(image.bufferView);
}

// A negative index means no reference and passes. With size 3, -1 and 2 pass and 3 fails.
bool in_range(int index, size_t size) {
    return index < 0 || static_cast<size_t>(index) < size;
}

}  // namespace

// Returns the first fault found. repack_buffers indexes by these numbers and copies these byte
// ranges without checking them, so it relies on a model that passes here.
std::string check_references(const tinygltf::Model& model) {
    for (size_t v = 0; v < model.bufferViews.size(); ++v) {
        const tinygltf::BufferView& view = model.bufferViews[v];
        // Unlike the optional references below, a view must name a buffer, so a negative number is
        // a fault.
        if (view.buffer < 0 || static_cast<size_t>(view.buffer) >= model.buffers.size())
            return "buffer view " + std::to_string(v) + " refers to a buffer that does not exist";
        size_t size = model.buffers[static_cast<size_t>(view.buffer)].data.size();
        // Subtracting instead of adding offset and length keeps huge values from wrapping round.
        // With 100 bytes, offset 90 and length 20, 20 > 10 is a fault; the first test keeps the
        // subtraction from going below zero.
        if (view.byteOffset > size || view.byteLength > size - view.byteOffset)
            return "buffer view " + std::to_string(v) + " reaches past the end of its buffer";
    }
    bool accessors_ok = true, views_ok = true;
    // The walk cannot stop early, so the flag stays false once any reference has failed.
    for_each_accessor_reference(model, [&](int index) { accessors_ok = accessors_ok && in_range(index, model.accessors.size()); });
    for_each_view_reference(model, [&](int index) { views_ok = views_ok && in_range(index, model.bufferViews.size()); });
    if (!accessors_ok)
        return "a reference to an accessor that does not exist";
    if (!views_ok)
        return "a reference to a buffer view that does not exist";
    return "";
}

// Accessors go before views, because a view used only by a dropped accessor must lose that
// reference before the views are marked.
void repack_buffers(tinygltf::Model& model) {
    // Each entry is -1 for unreferenced, 0 for referenced, and finally the new number. If only
    // accessors 1 and 3 of four are used, {-1, 0, -1, 0} becomes {-1, 0, -1, 1}.
    std::vector<int> accessor_number(model.accessors.size(), -1);
    for_each_accessor_reference(model, [&](int index) {
        if (index >= 0)
            accessor_number[static_cast<size_t>(index)] = 0;
    });
    std::vector<tinygltf::Accessor> accessors;
    for (size_t a = 0; a < accessor_number.size(); ++a) {
        if (accessor_number[a] == 0) {
            accessor_number[a] = static_cast<int>(accessors.size());
            accessors.push_back(std::move(model.accessors[a]));
        }
    }
    model.accessors = std::move(accessors);
    // Each field is visited once, so no reference is translated twice.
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
    std::vector<tinygltf::BufferView> views;
    for (size_t v = 0; v < view_number.size(); ++v) {
        if (view_number[v] != 0)
            continue;
        view_number[v] = static_cast<int>(views.size());
        tinygltf::BufferView view = std::move(model.bufferViews[v]);
        // The old buffers have to stay in place until the last view is copied, which is why they
        // are cleared only after this loop.
        const std::vector<unsigned char>& from = model.buffers[static_cast<size_t>(view.buffer)].data;
        // Every view starts 4-aligned, which keeps each accessor's
        // components aligned as they were.
        packed.data.resize((packed.data.size() + 3) & ~size_t(3));
        size_t start = packed.data.size();
        packed.data.insert(packed.data.end(), from.begin() + static_cast<std::ptrdiff_t>(view.byteOffset),
                           from.begin() + static_cast<std::ptrdiff_t>(view.byteOffset + view.byteLength));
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
    // A model with no views left ends up with no buffer at all, not an empty one.
    if (!model.bufferViews.empty()) {
        packed.data.resize((packed.data.size() + 3) & ~size_t(3));
        model.buffers.push_back(std::move(packed));
    }
}

}  // namespace qelt_mesh

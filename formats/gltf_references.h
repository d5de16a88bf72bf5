// Walking every place a tinygltf model refers to an accessor or a buffer
// view, so that checking the references and renumbering them visit the
// same places.
#pragma once

namespace qelt_mesh {

// Calls visit on every place the model refers to an accessor.
template <typename Model, typename Visit>
void for_each_accessor_reference(Model& model, Visit visit) {
    for (auto& mesh : model.meshes) {
        for (auto& primitive : mesh.primitives) {
            for (auto& attribute : primitive.attributes)
                visit(attribute.second);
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
        if (accessor.sparse.isSparse) {
            visit(accessor.sparse.indices.bufferView);
            visit(accessor.sparse.values.bufferView);
        }
    }
    for (auto& image : model.images)
        visit(image.bufferView);
}

}  // namespace qelt_mesh

// Writing one level as glTF: each simplified primitive gets accessors that
// hold only the vertices its triangles use, byte for byte as they were.
#include <algorithm>

#include "mesh/write/gltf_buffer.h"
#include "mesh/write/gltf_encode.h"
#include "mesh/write/gltf_level_primitive.h"
#include "mesh/write/gltf_write.h"

namespace qelt_mesh {

namespace {

// Writes each image reference as the model holds it.
bool refer_to_image(const std::string*, const std::string*, const tinygltf::Image* image, bool, std::string* uri,
                    void*) {
    *uri = image->uri;
    return true;
}

void drop_name(std::vector<std::string>& names, const char* name) {
    names.erase(std::remove(names.begin(), names.end(), name), names.end());
}

}  // namespace

void mark_written_model(tinygltf::Model& model, const std::string& stamp) {
    model.asset.generator = "qelt-lod-mesh";
    tinygltf::Value::Object extras;
    if (model.asset.extras.IsObject())
        extras = model.asset.extras.Get<tinygltf::Value::Object>();
    extras["qelt-lod-mesh"] = tinygltf::Value(stamp);
    model.asset.extras = tinygltf::Value(std::move(extras));
    drop_name(model.extensionsUsed, "FB_ngon_encoding");
    drop_name(model.extensionsRequired, "FB_ngon_encoding");
    for (tinygltf::Mesh& mesh : model.meshes)
        for (tinygltf::Primitive& primitive : mesh.primitives)
            primitive.extensions.erase("FB_ngon_encoding");
}

std::string write_gltf(const MeshModel& model, const GltfLayout& layout, const tinygltf::Model& base,
                       const PartIndices& level, const std::string& stamp, std::string& bytes,
                       const PartMoves* moves, bool source_ids) {
    tinygltf::Model written = base;
    written.buffers.emplace_back();
    int staging_buffer = static_cast<int>(written.buffers.size() - 1);
    // Primitives are dropped only once every part has been rewritten, so
    // that the parts' primitive numbers hold until then.
    std::vector<std::vector<bool>> emptied(written.meshes.size());
    for (size_t m = 0; m < written.meshes.size(); ++m)
        emptied[m].assign(written.meshes[m].primitives.size(), false);
    for (size_t p = 0; p < model.parts.size(); ++p) {
        const MeshPart& part = model.parts[p];
        if (level[p].empty())
            emptied[part.mesh][part.primitive] = true;
        else
            rewrite_primitive(written, staging_buffer, layout, level[p],
                              moves && p < moves->size() ? &(*moves)[p] : nullptr,
                              written.meshes[part.mesh].primitives[part.primitive], source_ids);
    }
    for (size_t m = 0; m < written.meshes.size(); ++m) {
        std::vector<tinygltf::Primitive>& primitives = written.meshes[m].primitives;
        for (size_t k = primitives.size(); k-- > 0;)
            if (emptied[m][k])
                primitives.erase(primitives.begin() + static_cast<std::ptrdiff_t>(k));
    }
    // Images held in data URIs go into the buffer, where a level keeps them
    // without base64.
    for (size_t i = 0; i < written.images.size(); ++i)
        move_image_bytes(written, i, staging_buffer);
    repack_buffers(written);
    mark_written_model(written, stamp);
    return encode_gltf(written, layout.binary, refer_to_image, nullptr, "the level", bytes);
}

}  // namespace qelt_mesh

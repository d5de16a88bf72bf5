// Checking a glTF model's references before anything is rewritten.
#include "formats/base64.h"
#include "formats/gltf_references.h"
#include "formats/uri.h"
#include "mesh/read/gltf_read.h"

namespace qelt_mesh {

namespace {

bool in_range(int index, size_t size) {
    return index < 0 || static_cast<size_t>(index) < size;
}

}  // namespace

std::string check_references(const tinygltf::Model& model) {
    for (size_t v = 0; v < model.bufferViews.size(); ++v) {
        const tinygltf::BufferView& view = model.bufferViews[v];
        if (view.buffer < 0 || static_cast<size_t>(view.buffer) >= model.buffers.size())
            return "buffer view " + std::to_string(v) + " refers to a buffer that does not exist";
        size_t size = model.buffers[static_cast<size_t>(view.buffer)].data.size();
        if (view.byteOffset > size || view.byteLength > size - view.byteOffset)
            return "buffer view " + std::to_string(v) + " reaches past the end of its buffer";
    }
    bool accessors_ok = true, views_ok = true;
    for_each_accessor_reference(model, [&](int index) { accessors_ok = accessors_ok && in_range(index, model.accessors.size()); });
    for_each_view_reference(model, [&](int index) { views_ok = views_ok && in_range(index, model.bufferViews.size()); });
    if (!accessors_ok)
        return "a reference to an accessor that does not exist";
    if (!views_ok)
        return "a reference to a buffer view that does not exist";
    return "";
}

std::string check_gltf_uris(const FileAccessPolicy& policy, const std::vector<GltfUri>& uris) {
    for (const GltfUri& entry : uris) {
        std::string fault;
        const char* reason = nullptr;
        if (is_data_uri(entry.uri)) {
            if (data_uri_size_bound(entry.uri) > policy.max_data_uri_bytes)
                reason = kReasonTooLarge;
        } else {
            reason = check_uri_reason(policy, entry.uri);
            // Images are never decoded: a level refers to one by its name as
            // the source did, so one that is not there is no fault here.
            if (reason == kReasonNotFound && std::string(entry.label) == "image")
                reason = nullptr;
        }
        if (reason)
            fault = entry.label + std::string(" '") + quote_name(entry.uri) + "': " + reason;
        if (!fault.empty())
            return fault;
    }
    return "";
}

}  // namespace qelt_mesh

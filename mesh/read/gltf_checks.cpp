// Checking a glTF model's references, node tree and required extensions
// before anything is read for its meshes or rewritten.
#include <cstring>

#include "files/image_files.h"
#include "formats/base64.h"
#include "formats/gltf_references.h"
#include "formats/uri.h"
#include "mesh/read/gltf_read.h"

namespace qelt_mesh {

namespace {

bool in_range(int index, size_t size) {
    return index < 0 || static_cast<size_t>(index) < size;
}

// Extensions a file may require that a level carries over as they are:
// they change materials, textures, lights or how accessors store values
// (which the reader converts), never which triangles a primitive draws.
const char* const kKnownRequiredPrefixes[] = {"KHR_materials_"};
const char* const kKnownRequired[] = {
    "KHR_texture_transform", "KHR_texture_basisu", "EXT_texture_webp", "EXT_texture_avif",
    "KHR_mesh_quantization", "KHR_lights_punctual",
};

std::string cycle_fault(size_t node) {
    return "node " + std::to_string(node) + " is among its own descendants (the node tree has a cycle)";
}

bool known_required(const std::string& name) {
    for (const char* prefix : kKnownRequiredPrefixes)
        if (name.compare(0, std::strlen(prefix), prefix) == 0)
            return true;
    for (const char* known : kKnownRequired)
        if (name == known)
            return true;
    return false;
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

std::string check_node_tree(const tinygltf::Model& model) {
    // Each node has at most one parent, so the nodes above one form a
    // chain; a chain that comes back to a node of its own walk is a cycle.
    // Every node is walked up once: 0 not yet, walk + 1 while walking.
    const size_t count = model.nodes.size();
    std::vector<int> parent(count, -1);
    for (size_t n = 0; n < count; ++n) {
        for (int child : model.nodes[n].children) {
            if (child < 0 || static_cast<size_t>(child) >= count)
                return "node " + std::to_string(n) + " has a child that does not exist";
            size_t c = static_cast<size_t>(child);
            if (c == n)
                return cycle_fault(n);
            if (parent[c] >= 0)
                return "node " + std::to_string(c) + " is a child of two nodes";
            parent[c] = static_cast<int>(n);
        }
    }
    std::vector<size_t> walked(count, 0);
    for (size_t start = 0; start < count; ++start) {
        for (int n = static_cast<int>(start); n >= 0 && walked[static_cast<size_t>(n)] == 0;) {
            walked[static_cast<size_t>(n)] = start + 1;
            n = parent[static_cast<size_t>(n)];
            if (n >= 0 && walked[static_cast<size_t>(n)] == start + 1)
                return cycle_fault(static_cast<size_t>(n));
        }
    }
    return "";
}

std::string check_gltf_uris(const FileAccessPolicy& policy, const std::vector<GltfUri>& uris) {
    ImageFiles images;
    images.policy = &policy;
    for (const GltfUri& entry : uris) {
        std::string fault;
        const char* reason = nullptr;
        size_t index = 0;
        if (is_data_uri(entry.uri)) {
            if (data_uri_size_bound(entry.uri) > policy.max_data_uri_bytes)
                reason = kReasonTooLarge;
        } else if (std::string(entry.label) == "image") {
            reason = find_image_uri(images, entry.uri, index);
            // Images are never decoded: a level refers to one by its name as
            // the source did, so one that is not there is no fault here.
            if (reason == kReasonNotFound)
                reason = nullptr;
        } else {
            reason = check_uri_reason(policy, entry.uri);
        }
        if (reason)
            fault = entry.label + std::string(" '") + quote_name(entry.uri) + "': " + reason;
        if (!fault.empty())
            return fault;
    }
    return "";
}

std::string check_required_extensions(const tinygltf::Model& model) {
    for (const std::string& name : model.extensionsRequired)
        if (!known_required(name))
            return "the file requires the glTF extension '" + quote_name(name) + "', which this program does not know";
    return "";
}

}  // namespace qelt_mesh

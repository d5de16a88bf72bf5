/*
 * Estimates memory from cheap evidence: one pass over the JSON text, then the counts that
 * accessors declare. read_gltf_bytes needs the first estimate before tinygltf parses, and calls
 * check_built_size once references are checked but before any mesh is read. Sums and products
 * saturate at SIZE_MAX, so an overflowing estimate still lands above the limit.
 */
#include "mesh/read/gltf_limits.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "formats/gltf_elements.h"

namespace qelt_mesh {

namespace {

// The arrays whose elements tinygltf makes records of, wherever they are.
struct RecordArray {
    const char* key;
    size_t bytes;
};

// Matching is by key alone, so a scene's "nodes", a plain list of indices, is charged as Node
// records too.
const RecordArray kRecordArrays[] = {
    {"accessors", sizeof(tinygltf::Accessor)},   {"animations", sizeof(tinygltf::Animation)},
    {"buffers", sizeof(tinygltf::Buffer)},       {"bufferViews", sizeof(tinygltf::BufferView)},
    {"cameras", sizeof(tinygltf::Camera)},       {"images", sizeof(tinygltf::Image)},
    {"materials", sizeof(tinygltf::Material)},   {"meshes", sizeof(tinygltf::Mesh)},
    {"nodes", sizeof(tinygltf::Node)},           {"samplers", sizeof(tinygltf::Sampler)},
    {"scenes", sizeof(tinygltf::Scene)},         {"skins", sizeof(tinygltf::Skin)},
    {"textures", sizeof(tinygltf::Texture)},     {"primitives", sizeof(tinygltf::Primitive)},
    {"channels", sizeof(tinygltf::AnimationChannel)}, {"lights", sizeof(tinygltf::Light)},
};

// The key points into the JSON text and has no terminating zero, so lengths are compared before
// bytes. Other keys cost nothing extra.
size_t record_bytes(const char* key, size_t size) {
    for (const RecordArray& array : kRecordArrays)
        if (std::strlen(array.key) == size && std::memcmp(array.key, key, size) == 0)
            return array.bytes;
    return 0;
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

size_t saturating_add(size_t a, size_t b) {
    return a > SIZE_MAX - b ? SIZE_MAX : a + b;
}

// Testing b first avoids dividing by zero.
size_t saturating_mul(size_t a, size_t b) {
    return b != 0 && a > SIZE_MAX / b ? SIZE_MAX : a * b;
}

// Must accept the same modes as the test in gltf_read.cpp, or the estimate would cover other
// primitives than read_mesh builds.
bool is_triangles(int mode) {
    return mode == -1 || mode == TINYGLTF_MODE_TRIANGLES || mode == TINYGLTF_MODE_TRIANGLE_STRIP ||
           mode == TINYGLTF_MODE_TRIANGLE_FAN;
}

// What a part holds per vertex besides its key: positions, normals, two
// texture coordinate sets, colour, the weld's order, and the request's
// copies of them.
constexpr size_t kPartBytesPerVertex = 64;
constexpr size_t kPartBytesPerCorner = 8;  // the indices read, and the triangle list

size_t accessor_bytes_per_vertex(const tinygltf::Model& model, int index) {
    if (index < 0 || static_cast<size_t>(index) >= model.accessors.size())
        return 0;
    const tinygltf::Accessor& accessor = model.accessors[static_cast<size_t>(index)];
    return element_size(accessor.componentType, accessor.type);
}

// 1000 vertices with float POSITION, NORMAL and TEXCOORD_0 take 64 + 12 + 12 + 8 = 96 bytes each;
// with 3000 indices at 8 bytes the total is 96000 + 24000 = 120000.
size_t primitive_bytes(const tinygltf::Model& model, const tinygltf::Primitive& primitive) {
    auto position = primitive.attributes.find("POSITION");
    if (!is_triangles(primitive.mode) || position == primitive.attributes.end() || position->second < 0 ||
        static_cast<size_t>(position->second) >= model.accessors.size())
        return 0;
    // One count serves all attributes, since read_primitive refuses those that differ.
    size_t vertices = model.accessors[static_cast<size_t>(position->second)].count;
    size_t per_vertex = kPartBytesPerVertex;
    for (const auto& attribute : primitive.attributes)
        per_vertex = saturating_add(per_vertex, accessor_bytes_per_vertex(model, attribute.second));
    for (const auto& target : primitive.targets)
        for (const auto& attribute : target)
            per_vertex = saturating_add(per_vertex, accessor_bytes_per_vertex(model, attribute.second));
    // Without indices, each vertex is one corner.
    size_t corners = vertices;
    if (primitive.indices >= 0 && static_cast<size_t>(primitive.indices) < model.accessors.size())
        corners = model.accessors[static_cast<size_t>(primitive.indices)].count;
    return saturating_add(saturating_mul(vertices, per_vertex), saturating_mul(corners, kPartBytesPerCorner));
}

}  // namespace

// Counts punctuation instead of parsing. With V for a value and N for a Node, {"nodes":[{},{}]}
// costs V at each of the three '{', the ':', the '[' and the ',', plus N for each of the two
// elements: 6V + 2N.
size_t parsed_json_bytes(const char* json, size_t size) {
    const size_t value_bytes = sizeof(tinygltf::Value);
    // Per open array or object, what each element of it costs beyond a value.
    std::vector<size_t> element_bytes;
    const char* key = nullptr;  // the last string, and the key before ':'
    size_t key_size = 0;
    bool keyed = false;  // a ':' came since the last value ended
    size_t bytes = 0;
    for (size_t i = 0; i < size; ++i) {
        char c = json[i];
        if (c == '"') {
            size_t start = ++i;
            // Skipping the whole string keeps brackets and commas inside it from being counted; an
            // escaped quote does not end it.
            for (; i < size && json[i] != '"'; ++i)
                if (json[i] == '\\')
                    ++i;
            key = json + start;
            // A backslash at the very end of the text carries i past size, hence the min.
            key_size = std::min(i, size) - start;
            continue;
        }
        if (c == ':') {
            keyed = true;
            bytes = saturating_add(bytes, value_bytes);
        } else if (c == ',') {
            // Cleared so that an array nested in a list is not taken for the value of the last
            // key.
            keyed = false;
            bytes = saturating_add(bytes, value_bytes);
            if (!element_bytes.empty())
                bytes = saturating_add(bytes, element_bytes.back());
        } else if (c == '[' || c == '{') {
            size_t element = c == '[' && keyed && key ? record_bytes(key, key_size) : 0;
            keyed = false;
            bytes = saturating_add(bytes, value_bytes);
            // Commas only announce later elements, so the first is charged here unless the array
            // is empty, as in "[ ]".
            size_t next = i + 1;
            while (next < size && is_space(json[next]))
                ++next;
            if (next < size && json[next] != ']')
                bytes = saturating_add(bytes, element);  // the first element
            // Pushed even when zero, so that each closing bracket pops its own entry.
            element_bytes.push_back(element);
        } else if (c == ']' || c == '}') {
            keyed = false;
            // The text is not yet known to be valid JSON and may close more than it opened.
            if (!element_bytes.empty())
                element_bytes.pop_back();
        }
    }
    return bytes;
}

std::string check_built_size(const tinygltf::Model& model) {
    size_t bytes = 0;
    // Each mesh counts once however many nodes draw it, as its parts are built once.
    for (const tinygltf::Mesh& mesh : model.meshes)
        for (const tinygltf::Primitive& primitive : mesh.primitives)
            bytes = saturating_add(bytes, primitive_bytes(model, primitive));
    if (bytes <= kMaxBuiltPartBytes)
        return "";
    return "its triangle primitives would take " + std::to_string(bytes >> 20) +
           " MiB to build, more than the limit of " + std::to_string(kMaxBuiltPartBytes >> 20) + " MiB";
}

}  // namespace qelt_mesh

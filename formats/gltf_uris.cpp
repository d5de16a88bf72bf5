#include "formats/gltf_uris.h"

#include <algorithm>
#include <cstring>

#include "formats/json_string.h"

namespace qelt_mesh {

namespace {

struct Level {
    bool object;
    bool expect_key;
    std::string key;  // of the member being read, in an object
};

// The label when the stack stands at root -> "buffers"/"images" -> array
// -> object, about to read the value of "uri".
const char* uri_label(const std::vector<Level>& stack) {
    if (stack.size() != 3 || !stack[0].object || stack[1].object || !stack[2].object || stack[2].key != "uri")
        return nullptr;
    if (stack[0].key == "buffers")
        return "buffer";
    if (stack[0].key == "images")
        return "image";
    return nullptr;
}

}  // namespace

bool list_gltf_uris(const char* text, size_t size, std::vector<GltfUri>& uris) {
    uris.clear();
    std::vector<Level> stack;
    std::string value;
    size_t at = 0;
    while (at < size) {
        char c = text[at++];
        if (c == '"') {
            if (!qelt_json::read_string(text, size, at, value))
                return false;
            if (!stack.empty() && stack.back().object && stack.back().expect_key) {
                stack.back().key = value;
                stack.back().expect_key = false;
            } else if (const char* label = uri_label(stack)) {
                uris.push_back(GltfUri{label, value});
            }
        } else if (c == '{' || c == '[') {
            stack.push_back(Level{c == '{', c == '{', ""});
        } else if ((c == '}' || c == ']') && !stack.empty()) {
            stack.pop_back();
        } else if (c == ',' && !stack.empty() && stack.back().object) {
            stack.back().expect_key = true;
        }
    }
    return true;
}

std::string check_gltf_uris(const FileAccessPolicy& policy, const std::vector<GltfUri>& uris) {
    for (const GltfUri& entry : uris) {
        std::string fault;
        if (is_data_uri(entry.uri)) {
            size_t comma = entry.uri.find(',');
            size_t text = comma == std::string::npos ? 0 : entry.uri.size() - comma - 1;
            if (text / 4 * 3 > policy.max_data_uri_bytes)
                fault = entry.label + std::string(" '") + quote_name(entry.uri) + "': " + kReasonTooLarge;
        } else {
            fault = check_uri(policy, entry.label, entry.uri);
            // Images are never decoded: a level refers to one by its name as
            // the source did, so one that is not there is no fault here.
            size_t reason = fault.size() - std::min(fault.size(), std::strlen(kReasonNotFound));
            if (std::string(entry.label) == "image" && fault.compare(reason, std::string::npos, kReasonNotFound) == 0)
                fault.clear();
        }
        if (!fault.empty())
            return fault;
    }
    return "";
}

}  // namespace qelt_mesh

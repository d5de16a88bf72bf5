/*
 * Walks glTF JSON text by recursive descent without building a tree, and records the uri strings
 * of buffers and images with their positions. The method value hands over to object, array, string
 * or literal by the next byte, and they all advance one shared cursor. A kind passed down says
 * where a value sits, so that a "uri" key elsewhere is read but not recorded. A false from any of
 * them ends the whole walk.
 */
#include "formats/gltf_uris.h"

#include <cctype>

#include "formats/json_string.h"

namespace qelt_mesh {

namespace {

// A strict, small JSON reader that keeps only the string values at
// buffers[*].uri and images[*].uri of the top object.
struct Reader {
    const char* text;
    size_t size;
    size_t at = 0;
    size_t depth = 0;
    // The caller's list, filled in the order of the text.
    std::vector<GltfUri>& uris;
    const char* label = nullptr;  // of the array being read

    void skip_space() {
        while (at < size && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r'))
            ++at;
    }

    bool take(char c) {
        skip_space();
        if (at < size && text[at] == c) {
            ++at;
            return true;
        }
        return false;
    }

    bool string(std::string& out) {
        if (!take('"'))
            return false;
        // take has consumed the opening quote; read_string starts just after it.
        return qelt_json::read_string(text, size, at, out);
    }

    bool literal() {
        skip_space();
        size_t start = at;
        while (at < size && (std::isalnum(static_cast<unsigned char>(text[at])) || text[at] == '-' ||
                                    text[at] == '+' || text[at] == '.'))
            ++at;
        // An empty run means no value starts here, which is how the trailing comma in "[1,]" is
        // refused.
        return at > start;
    }

    // kind: 0 anything, 1 the top object, 2 the buffers or images array,
    // 3 one of their entries.
    bool value(int kind) {
        // This return leaves depth raised, which does not matter because the false ends the walk.
        if (++depth > 512)
            return false;
        skip_space();
        bool ok = false;
        if (at >= size) {
            ok = false;
        } else if (text[at] == '{') {
            ok = object(kind);
        } else if (text[at] == '[') {
            ok = array(kind);
        } else if (text[at] == '"') {
            std::string ignored;
            ok = string(ignored);
        } else {
            ok = literal();
        }
        --depth;
        return ok;
    }

    bool object(int kind) {
        take('{');
        if (take('}'))
            return true;
        do {
            std::string key;
            if (!string(key) || !take(':'))
                return false;
            if (kind == 3 && key == "uri") {
                skip_space();
                if (at < size && text[at] == '"') {
                    GltfUri uri;
                    uri.label = label;
                    // skip_space has put the cursor on the opening quote, and string leaves it one
                    // past the closing one, so the text "a" with its quotes spans 3 bytes.
                    uri.begin = at;
                    if (!string(uri.uri))
                        return false;
                    uri.end = at;
                    uris.push_back(std::move(uri));
                    // In a do-while, continue jumps to the condition, so the comma after this
                    // string is still taken.
                    continue;
                }
            }
            int inner = kind == 1 && (key == "buffers" || key == "images") ? 2 : 0;
            // These are string literals, so the pointer copied into a GltfUri stays valid after
            // the reader is gone.
            if (inner)
                label = key == "buffers" ? "buffer" : "image";
            if (!value(inner))
                return false;
        } while (take(','));
        return take('}');
    }

    bool array(int kind) {
        take('[');
        if (take(']'))
            return true;
        do {
            // Only direct entries get kind 3. An array nested in "buffers" passes 0 to its own
            // entries, so their uris are not recorded.
            if (!value(kind == 2 ? 3 : 0))
                return false;
        } while (take(','));
        return take(']');
    }
};

}  // namespace

bool list_gltf_uris(const char* text, size_t size, std::vector<GltfUri>& uris) {
    uris.clear();
    Reader reader{text, size, 0, 0, uris};
    reader.skip_space();
    if (reader.at >= size || text[reader.at] != '{')
        return false;
    if (!reader.value(1))
        return false;
    reader.skip_space();
    // Anything but space after the top object, such as a second object, fails here.
    return reader.at == size;
}

}  // namespace qelt_mesh

// Encoding a finished model through tinygltf's writer.
#include "mesh/write/gltf_encode.h"

#include <cstring>
#include <exception>
#include <sstream>

#include "formats/glb.h"

namespace qelt_mesh {

namespace {

// tinygltf writes an object that has nothing to write (a scene or texture
// "{}", both allowed) as null, which no reader takes. Nothing else it
// writes is null outside a string, so each such token becomes "{}  ": the
// same length, so that a binary file's chunk sizes still hold.
void replace_nulls(char* json, size_t size) {
    bool in_string = false;
    for (size_t i = 0; i < size; ++i) {
        if (in_string) {
            if (json[i] == '\\')
                ++i;
            else if (json[i] == '"')
                in_string = false;
        } else if (json[i] == '"') {
            in_string = true;
        } else if (json[i] == 'n' && size - i >= 4 && std::memcmp(json + i, "null", 4) == 0) {
            std::memcpy(json + i, "{}  ", 4);
            i += 3;
        }
    }
}

// Writes back as "{}" each object written as null, in place: .gltf text,
// or the JSON chunk of a .glb (binary).
void keep_empty_objects(std::string& bytes, bool binary) {
    size_t offset = 0, length = bytes.size();
    if (binary && !glb_json_chunk(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), offset, length))
        return;
    replace_nulls(&bytes[offset], length);
}

}  // namespace

std::string encode_gltf(const tinygltf::Model& model, bool binary, tinygltf::WriteImageDataFunction refer_to_image,
                        void* user, const std::string& what, std::string& bytes) {
    tinygltf::TinyGLTF writer;
    writer.SetImageWriter(refer_to_image, user);
    std::ostringstream stream;
    bool encoded = false;
    try {
        encoded = writer.WriteGltfSceneToStream(&model, stream, /*prettyPrint=*/!binary, binary);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        return "cannot encode " + what + ": " + e.what();
    }
    if (!encoded)
        return "cannot encode " + what;
    bytes = stream.str();
    keep_empty_objects(bytes, binary);
    return "";
}

}  // namespace qelt_mesh

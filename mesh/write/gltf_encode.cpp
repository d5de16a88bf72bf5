// Encoding a finished model through tinygltf's writer.
#include "mesh/write/gltf_encode.h"

#include <cstring>
#include <exception>
#include <sstream>

#include <nlohmann/json.hpp>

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

void put_u32(std::string& out, size_t value) {
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A .glb file of json and bin: the header, the JSON chunk padded with
// spaces, the binary chunk padded with zeros.
void assemble_glb(const std::string& json, const std::vector<unsigned char>& bin, std::string& bytes) {
    size_t json_chunk = (json.size() + 3) & ~size_t(3), bin_chunk = (bin.size() + 3) & ~size_t(3);
    bytes.clear();
    bytes.reserve(12 + 8 + json_chunk + 8 + bin_chunk);
    bytes += "glTF";
    put_u32(bytes, 2);
    put_u32(bytes, 12 + 8 + json_chunk + 8 + bin_chunk);
    put_u32(bytes, json_chunk);
    bytes += "JSON";
    bytes += json;
    bytes.append(json_chunk - json.size(), ' ');
    put_u32(bytes, bin_chunk);
    bytes.append("BIN\0", 4);
    bytes.append(reinterpret_cast<const char*>(bin.data()), bin.size());
    bytes.append(bin_chunk - bin.size(), '\0');
}

std::string write_stream(const tinygltf::Model& model, bool binary, tinygltf::WriteImageDataFunction refer_to_image,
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
    return "";
}

// The JSON chunk of a .glb tinygltf wrote with an empty binary buffer,
// with that buffer's byteLength set to bin_size.
std::string json_with_buffer_length(const std::string& glb, size_t bin_size, const std::string& what,
                                    std::string& json) {
    size_t offset = 0, length = 0;
    if (!glb_json_chunk(reinterpret_cast<const unsigned char*>(glb.data()), glb.size(), offset, length))
        return "cannot encode " + what;
    try {
        nlohmann::json document = nlohmann::json::parse(glb.begin() + static_cast<std::ptrdiff_t>(offset),
                                                        glb.begin() + static_cast<std::ptrdiff_t>(offset + length));
        document.at("buffers").at(0)["byteLength"] = bin_size;
        json = document.dump();
    } catch (const nlohmann::json::exception& e) {
        return "cannot encode " + what + ": " + e.what();
    }
    return "";
}

}  // namespace

std::string encode_gltf(tinygltf::Model& model, bool binary, tinygltf::WriteImageDataFunction refer_to_image,
                        void* user, const std::string& what, std::string& bytes) {
    bool own_chunk = binary && !model.buffers.empty() && model.buffers[0].uri.empty() &&
                     !model.buffers[0].data.empty();
    if (!own_chunk) {
        std::string fault = write_stream(model, binary, refer_to_image, user, what, bytes);
        if (fault.empty())
            keep_empty_objects(bytes, binary);
        return fault;
    }
    // tinygltf's writer copies a .glb's binary buffer twice (into its chunk,
    // then into its stream), and a level's images make it large: it writes
    // the JSON alone, the buffer held aside, and the chunk is put after it
    // here from the model's own bytes.
    std::vector<unsigned char> bin;
    bin.swap(model.buffers[0].data);
    std::string glb, json;
    std::string fault = write_stream(model, binary, refer_to_image, user, what, glb);
    if (fault.empty())
        fault = json_with_buffer_length(glb, bin.size(), what, json);
    if (fault.empty()) {
        replace_nulls(&json[0], json.size());
        assemble_glb(json, bin, bytes);
    }
    bin.swap(model.buffers[0].data);
    return fault;
}

}  // namespace qelt_mesh

/*
 * Routes the file requests of both loaders through read_path, or read_uri for data: URIs, so that
 * the policy decides each read. For glTF, image_only_names works out from the listed URIs which
 * names to skip, and read_whole looks each requested name up in that set. The set must therefore
 * be filled before loading starts. OBJ material libraries are read whole, then parsed from memory.
 */
#include "mesh/read/loader_file_access.h"

#include <sstream>

#include "formats/uri.h"

namespace qelt_mesh {

namespace {

bool exists(const std::string& path, void*) {
    return !path.empty();
}

std::string as_given(const std::string& path, void*) {
    return path;
}

bool read_whole(std::vector<unsigned char>* bytes, std::string* error, const std::string& path, void* user) {
    GltfFileReads& files = *static_cast<GltfFileReads*>(user);
    // Fails without adding to error or going through reads, so a skipped image leaves no fault
    // behind.
    if (files.unread.count(path))
        return false;
    FileReads& reads = *files.reads;
    // A data: URI of a type tinygltf does not decode itself arrives here
    // as a name; it is decoded within its cap rather than looked up.
    std::string fault = is_data_uri(path) ? read_uri(reads, "file", path, *bytes)
                                          : read_path(reads, "file", path, *bytes);
    if (fault.empty())
        return true;
    if (error)
        *error += fault;
    return false;
}

bool refuse_write(std::string* error, const std::string&, const std::vector<unsigned char>&, void*) {
    if (error)
        *error += "writing files is not allowed";
    return false;
}

}  // namespace

std::set<std::string> image_only_names(const std::vector<GltfUri>& uris) {
    std::set<std::string> images, buffers;
    for (const GltfUri& uri : uris) {
        std::string spaced, name;
        // The '+' is replaced before decoding, so "a+b%2Bc.png" becomes "a b+c.png": an escaped
        // plus stays a plus.
        for (char c : uri.uri)
            spaced += c == '+' ? std::string("%20") : std::string(1, c);
        if (!is_data_uri(uri.uri) && percent_decode(spaced, name))
            (std::string(uri.label) == "image" ? images : buffers).insert(name);
    }
    std::set<std::string> unread;
    // A file that a buffer also names must still be read, so it stays out of the set.
    for (const std::string& name : images)
        if (!buffers.count(name))
            unread.insert(name);
    return unread;
}

tinygltf::FsCallbacks gltf_file_callbacks(GltfFileReads& files) {
    tinygltf::FsCallbacks callbacks;
    callbacks.FileExists = exists;
    callbacks.ExpandFilePath = as_given;
    callbacks.ReadWholeFile = read_whole;
    callbacks.WriteWholeFile = refuse_write;
    // Only the address is kept, so files must outlive every load that uses these callbacks.
    callbacks.user_data = &files;
    return callbacks;
}

bool PolicyMaterialReader::operator()(const std::string& name, std::vector<tinyobj::material_t>* materials,
                                      std::map<std::string, int>* ids, std::string* warnings,
                                      std::string* errors) {
    std::string text;
    std::string fault = read_path(reads_, "material library", name, text);
    if (!fault.empty()) {
        if (errors)
            *errors += fault + "\n";
        return false;
    }
    std::istringstream stream(text);
    // The stream holds its own copy, so this one is released before parsing.
    text = std::string();
    tinyobj::LoadMtl(ids, materials, &stream, warnings, errors);
    return true;
}

}  // namespace qelt_mesh

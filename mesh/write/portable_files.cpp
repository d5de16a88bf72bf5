#include "mesh/write/portable_files.h"

#include <cctype>
#include <sstream>

#include "files/image_files.h"
#include "files/paths.h"
#include "formats/obj_references.h"
#include "formats/uri.h"
#include "mesh/write/image_type.h"

namespace qelt_mesh {

namespace {

// The name a file gets beside the levels: its own, or with a number added
// when another file already took it.
std::string add_copy(PortableFiles& portable, const std::string& wanted, std::string bytes) {
    std::string stem, extension;
    split_extension(wanted, stem, extension);
    std::string name = wanted;
    for (size_t n = 2;; ++n) {
        bool clash = false;
        for (const CopiedFile& file : portable.files) {
            if (file.name != name)
                continue;
            if (file.bytes == bytes)
                return name;
            clash = true;
        }
        if (!clash)
            break;
        name = stem + "_" + std::to_string(n) + extension;
    }
    portable.files.push_back(CopiedFile{name, std::move(bytes)});
    return name;
}

// A material library's text with every texture it names copied beside the
// levels under a bare name. A texture that is not copied keeps no name the
// level could find something else under: its statement is left as a
// comment.
std::string portable_library(const std::string& text, const std::string& library_dir, ImageFiles& images,
                             std::vector<std::string>& copies, PortableFiles& portable) {
    std::istringstream lines(text);
    std::string line, out;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t start = line.find_first_not_of(" \t");
        size_t keyword_end = start == std::string::npos ? start : line.find_first_of(" \t", start);
        size_t last_end = line.find_last_not_of(" \t");
        size_t last = last_end == std::string::npos ? last_end : line.find_last_of(" \t", last_end);
        if (keyword_end == std::string::npos || last == std::string::npos || last < keyword_end ||
            !mtl_names_texture(line.substr(start, keyword_end - start))) {
            out += line + '\n';
            continue;
        }
        std::string texture = forward_slashes(line.substr(last + 1, last_end - last));
        size_t index = 0;
        const char* why = find_image_path(images, texture, index, library_dir);
        if (!why && copies.size() <= index)
            copies.resize(index + 1);
        std::string bytes;
        if (!why && copies[index].empty())
            why = read_image(images, index, bytes);
        if (why) {
            portable.notes.push_back("texture " + texture + " not copied: " + why);
            out += "# not copied (" + std::string(why) + "): " + line + '\n';
            continue;
        }
        if (copies[index].empty())
            copies[index] = add_copy(portable, file_name_of(texture), std::move(bytes));
        out += line.substr(0, last + 1) + copies[index] + '\n';
    }
    return out;
}

// What became of an image file when an image first named it: held in a
// buffer view of the model (.glb), copied beside the levels, or neither
// (why).
struct CarriedImage {
    bool seen = false;
    const char* why = nullptr;
    int view = -1;
    std::string copy;
};

const unsigned char* view_bytes(const tinygltf::Model& model, int view) {
    const tinygltf::BufferView& at = model.bufferViews[static_cast<size_t>(view)];
    return model.buffers[static_cast<size_t>(at.buffer)].data.data() + at.byteOffset;
}

size_t view_size(const tinygltf::Model& model, int view) {
    return model.bufferViews[static_cast<size_t>(view)].byteLength;
}

// Reads the image file at index, once however many images name it, into
// a buffer of its own (embed, when its type is known: the buffers become
// one as a level is written) or a copy beside the levels.
void carry_image(tinygltf::Model& model, ImageFiles& images, size_t index, const std::string& relative,
                 const std::string& mime_type, bool embed, CarriedImage& file, PortableFiles& portable) {
    file.seen = true;
    tinygltf::Buffer buffer;
    file.why = read_image(images, index, buffer.data);
    if (file.why)
        return;
    std::string type = mime_type;
    if (embed && type.empty())
        type = image_media_type(relative, buffer.data.data(), buffer.data.size());
    if (embed && !type.empty() && !buffer.data.empty()) {
        tinygltf::BufferView view;
        view.buffer = static_cast<int>(model.buffers.size());
        view.byteLength = buffer.data.size();
        model.buffers.push_back(std::move(buffer));
        model.bufferViews.push_back(view);
        file.view = static_cast<int>(model.bufferViews.size() - 1);
        return;
    }
    file.copy = add_copy(portable, file_name_of(relative), std::string(buffer.data.begin(), buffer.data.end()));
}

}  // namespace

void make_gltf_portable(tinygltf::Model& model, const FileAccessPolicy& policy, const std::string& source_dir,
                        const std::string& output_dir, bool embed, PortableFiles& portable) {
    ImageFiles images;
    images.policy = &policy;
    std::vector<CarriedImage> carried;
    for (tinygltf::Image& image : model.images) {
        std::string scheme, relative;
        if (image.uri.empty() || uri_scheme(image.uri, scheme))
            continue;
        size_t index = 0;
        const char* why = percent_decode(image.uri, relative) ? find_image_path(images, relative, index)
                                                              : kReasonMalformed;
        if (!why) {
            if (carried.size() <= index)
                carried.resize(index + 1);
            if (!carried[index].seen)
                carry_image(model, images, index, relative, image.mimeType, embed, carried[index], portable);
            why = carried[index].why;
        }
        if (why) {
            portable.notes.push_back("image " + image.uri + " not copied: " + why);
            // It keeps naming what the source named, from where the level is.
            image.uri = rebase_relative(image.uri, source_dir, output_dir);
            continue;
        }
        CarriedImage& file = carried[index];
        std::string type = image.mimeType;
        if (file.view >= 0 && type.empty())
            type = image_media_type(relative, view_bytes(model, file.view), view_size(model, file.view));
        // An image held in the file must say its type; one that tells none
        // is copied beside the level instead.
        if (file.view >= 0 && !type.empty()) {
            image.mimeType = type;
            image.bufferView = file.view;
            image.uri.clear();
            continue;
        }
        if (file.copy.empty())
            file.copy = add_copy(portable, file_name_of(relative),
                                 std::string(reinterpret_cast<const char*>(view_bytes(model, file.view)),
                                             view_size(model, file.view)));
        image.uri = percent_encode_name(file.copy);
    }
}

void make_obj_portable(const std::vector<std::string>& libraries, const FileAccessPolicy& policy,
                       PortableFiles& portable, std::vector<std::string>& names) {
    names.clear();
    FileReads reads;
    reads.policy = &policy;
    ImageFiles images;
    images.policy = &policy;
    std::vector<std::string> copies;  // per image file, its copy's name
    for (const std::string& library : libraries) {
        std::string text;
        read_path(reads, "file", library, text);
        if (reads.reason) {
            portable.notes.push_back("material library " + library + " not copied: " + reads.reason);
            names.push_back(file_name_of(library));
            continue;
        }
        std::string rewritten = portable_library(text, directory_of(reads.real_path), images, copies, portable);
        names.push_back(add_copy(portable, file_name_of(library), std::move(rewritten)));
    }
}

}  // namespace qelt_mesh

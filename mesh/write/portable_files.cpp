#include "mesh/write/portable_files.h"

#include <cctype>
#include <sstream>

#include "files/paths.h"
#include "formats/obj_references.h"
#include "formats/uri.h"
#include "mesh/write/image_type.h"

namespace qelt_mesh {

namespace {

// Reads a file a level refers to through the input's file access policy,
// name taken from base (the folder of the file that names it; empty: the
// input's). Returns nullptr, or the reason it was not read.
const char* read_reference(const FileAccessPolicy& policy, const std::string& base, const std::string& name,
                           size_t& budget_used, std::string& bytes) {
    FileReads reads;
    reads.policy = &policy;
    reads.base = base;
    reads.bytes_read = budget_used;
    read_path(reads, "file", name, bytes);
    if (!reads.reason)
        budget_used = reads.bytes_read;
    return reads.reason;
}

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
std::string portable_library(const std::string& text, const std::string& library_dir, const FileAccessPolicy& policy,
                             size_t& budget_used, PortableFiles& portable) {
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
        std::string bytes;
        const char* why = read_reference(policy, library_dir, texture, budget_used, bytes);
        if (why) {
            portable.notes.push_back("texture " + texture + " not copied: " + why);
            out += "# not copied (" + std::string(why) + "): " + line + '\n';
            continue;
        }
        out += line.substr(0, last + 1) + add_copy(portable, file_name_of(texture), std::move(bytes)) + '\n';
    }
    return out;
}

}  // namespace

void make_gltf_portable(tinygltf::Model& model, const FileAccessPolicy& policy, const std::string& source_dir,
                        const std::string& output_dir, bool embed, PortableFiles& portable) {
    size_t budget_used = 0;
    for (tinygltf::Image& image : model.images) {
        std::string scheme, relative;
        if (image.uri.empty() || uri_scheme(image.uri, scheme))
            continue;
        std::string bytes;
        const char* why = percent_decode(image.uri, relative)
                              ? read_reference(policy, "", relative, budget_used, bytes)
                              : kReasonMalformed;
        if (why) {
            portable.notes.push_back("image " + image.uri + " not copied: " + why);
            // It keeps naming what the source named, from where the level is.
            image.uri = rebase_relative(image.uri, source_dir, output_dir);
            continue;
        }
        std::string type = image.mimeType;
        if (embed && type.empty())
            type = image_media_type(relative, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        // An image held in the file must say its type; one that tells none
        // is copied beside the level instead.
        if (embed && !type.empty()) {
            image.mimeType = type;
            image.image.assign(bytes.begin(), bytes.end());
            image.uri.clear();
        } else {
            image.uri = percent_encode_name(add_copy(portable, file_name_of(relative), std::move(bytes)));
        }
    }
}

void make_obj_portable(const std::vector<std::string>& libraries, const FileAccessPolicy& policy,
                       PortableFiles& portable, std::vector<std::string>& names) {
    names.clear();
    size_t budget_used = 0;
    for (const std::string& library : libraries) {
        std::string text;
        FileReads reads;
        reads.policy = &policy;
        reads.bytes_read = budget_used;
        read_path(reads, "file", library, text);
        if (reads.reason) {
            portable.notes.push_back("material library " + library + " not copied: " + reads.reason);
            names.push_back(file_name_of(library));
            continue;
        }
        budget_used = reads.bytes_read;
        std::string rewritten = portable_library(text, directory_of(reads.real_path), policy, budget_used, portable);
        names.push_back(add_copy(portable, file_name_of(library), std::move(rewritten)));
    }
}

}  // namespace qelt_mesh

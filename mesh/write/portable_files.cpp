#include "mesh/write/portable_files.h"

#include <cctype>
#include <filesystem>
#include <sstream>

#include "files/read_file.h"
#include "files/paths.h"

namespace qelt_mesh {

namespace {

namespace fs = std::filesystem;

// Reads folder/relative when it resolves inside folder. Returns an empty
// string, or why it was not read.
std::string read_inside(const std::string& folder, const std::string& relative, std::string& path,
                        std::string& bytes) {
    fs::path name(relative);
    if (relative.empty() || name.is_absolute())
        return "an absolute path";
    std::error_code error;
    fs::path root = fs::canonical(folder, error);
    if (error)
        return error.message();
    fs::path resolved = fs::canonical(fs::path(folder) / name, error);
    if (error)
        return "not found";
    fs::path within = resolved.lexically_relative(root);
    if (within.empty() || *within.begin() == "..")
        return "outside the input's folder";
    path = resolved.string();
    return read_input_file(path, bytes);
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

int hex_value(char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

std::string percent_decoded(const std::string& uri) {
    std::string out;
    for (size_t i = 0; i < uri.size(); ++i) {
        if (uri[i] == '%' && i + 2 < uri.size() && hex_value(uri[i + 1]) >= 0 && hex_value(uri[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(uri[i + 1]) * 16 + hex_value(uri[i + 2]));
            i += 2;
        } else {
            out += uri[i];
        }
    }
    return out;
}

bool has_scheme(const std::string& uri) {
    size_t colon = uri.find(':'), slash = uri.find('/');
    return colon != std::string::npos && (slash == std::string::npos || colon < slash);
}

std::string mime_type(const std::string& name) {
    std::string stem, extension;
    split_extension(name, stem, extension);
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".png" ? "image/png" : extension == ".jpg" || extension == ".jpeg" ? "image/jpeg"
           : extension == ".webp"                                                          ? "image/webp"
           : extension == ".ktx2"                                                          ? "image/ktx2"
                                                                                           : "";
}

// Texture statements of a material library: the file is the last word.
bool names_texture(const std::string& keyword) {
    return keyword.compare(0, 4, "map_") == 0 || keyword == "bump" || keyword == "disp" || keyword == "decal" ||
           keyword == "refl" || keyword == "norm";
}

std::string portable_library(const std::string& text, const std::string& library_dir, const std::string& input_dir,
                             PortableFiles& portable) {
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
            !names_texture(line.substr(start, keyword_end - start))) {
            out += line + '\n';
            continue;
        }
        std::string texture = line.substr(last + 1, last_end - last);
        // Relative to the library's folder, which must lie in the input's.
        std::string relative = fs::path(library_dir).lexically_relative(input_dir).generic_string();
        std::string within = relative.empty() || relative == "." ? texture : relative + "/" + texture;
        std::string path, bytes, why = read_inside(input_dir, within, path, bytes);
        std::string name = file_name_of(texture);
        if (why.empty())
            name = add_copy(portable, name, std::move(bytes));
        else
            portable.notes.push_back("texture " + texture + " not copied: " + why);
        out += line.substr(0, last + 1) + name + '\n';
    }
    return out;
}

}  // namespace

void make_gltf_portable(tinygltf::Model& model, const std::string& source_dir, bool embed, PortableFiles& portable) {
    for (tinygltf::Image& image : model.images) {
        if (image.uri.empty() || has_scheme(image.uri))
            continue;
        std::string relative = percent_decoded(image.uri);
        std::string path, bytes, why = read_inside(source_dir, relative, path, bytes);
        if (!why.empty()) {
            portable.notes.push_back("image " + image.uri + " not copied: " + why);
            continue;
        }
        if (embed) {
            if (image.mimeType.empty())
                image.mimeType = mime_type(relative);
            image.image.assign(bytes.begin(), bytes.end());
            image.uri.clear();
        } else {
            image.uri = add_copy(portable, file_name_of(relative), std::move(bytes));
        }
    }
}

void make_obj_portable(const std::vector<std::string>& libraries, const std::string& source_dir,
                       PortableFiles& portable, std::vector<std::string>& names) {
    names.clear();
    for (const std::string& library : libraries) {
        std::string path, text, why = read_inside(source_dir, library, path, text);
        if (!why.empty()) {
            portable.notes.push_back("material library " + library + " not copied: " + why);
            names.push_back(file_name_of(library));
            continue;
        }
        std::error_code error;
        std::string root = fs::canonical(source_dir, error).string();
        std::string rewritten = portable_library(text, directory_of(path), root, portable);
        names.push_back(add_copy(portable, file_name_of(library), std::move(rewritten)));
    }
}

}  // namespace qelt_mesh

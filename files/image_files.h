// The image files one input names (glTF images, the textures of OBJ
// material libraries). They are never decoded, only carried over as bytes,
// so the caps are on bytes: each file is checked by stat against
// policy.max_image_bytes before anything reads it, and the distinct files
// together against policy.max_image_total_bytes. A file is counted once,
// by its real path, however many images name it, so that its readers can
// read it once too.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "files/file_access.h"

namespace qelt_mesh {

struct ImageFile {
    std::string real_path;
    size_t size = 0;  // as stat told when it was found
};

struct ImageFiles {
    const FileAccessPolicy* policy = nullptr;
    std::vector<ImageFile> files;
    std::map<std::string, size_t> index_of;  // by real path
    size_t total = 0;  // of files' sizes
};

// Finds the file an image names, as a URI (percent-encoded, as glTF
// writes it) or a path (as a material library writes it), from base (the
// folder of the file that names it; empty: the input's folder), and checks
// it within the caps. Gives its index into images.files, a file found
// before keeping its index. Returns nullptr, or the reason: the policy's,
// kReasonTooLarge, or kReasonImagesTooLarge for the file that would take the
// total past its cap.
const char* find_image_uri(ImageFiles& images, const std::string& uri, size_t& index, const std::string& base = "");
const char* find_image_path(ImageFiles& images, const std::string& path, size_t& index,
                            const std::string& base = "");

// Reads the image file found at index whole, within the caps still (it may
// have grown since). Returns nullptr, or the reason.
const char* read_image(ImageFiles& images, size_t index, std::string& bytes);
const char* read_image(ImageFiles& images, size_t index, std::vector<unsigned char>& bytes);

// Reads it through sink instead, holding none of it.
const char* stream_image(ImageFiles& images, size_t index, const ByteSink& sink);

}  // namespace qelt_mesh

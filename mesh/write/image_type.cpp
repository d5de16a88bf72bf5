/*
 * Finds an image's media type from its file name's extension, and falls back on the signature in
 * its first bytes when the extension is none it knows. The result is empty when neither tells.
 */
#include "mesh/write/image_type.h"

#include <cctype>
#include <cstring>

#include "files/paths.h"

namespace qelt_mesh {

namespace {

std::string type_of_extension(const std::string& name) {
    std::string stem, extension;
    split_extension(name, stem, extension);
    // Lowercased so that ".PNG" matches too; the cast is needed because tolower is undefined for
    // negative char values.
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".png"                          ? "image/png"
           : extension == ".jpg" || extension == ".jpeg" ? "image/jpeg"
           : extension == ".webp"                        ? "image/webp"
           : extension == ".ktx2"                        ? "image/ktx2"
                                                         : "";
}

// The size is checked first, so data shorter than the signature is a mismatch and is never read
// past its end.
bool starts_with(const unsigned char* bytes, size_t size, size_t at, const char* magic, size_t length) {
    return size >= at + length && std::memcmp(bytes + at, magic, length) == 0;
}

}  // namespace

std::string image_media_type(const std::string& name, const unsigned char* bytes, size_t size) {
    std::string type = type_of_extension(name);
    if (!type.empty())
        return type;
    if (starts_with(bytes, size, 0, "\x89PNG\r\n\x1a\n", 8))
        return "image/png";
    if (starts_with(bytes, size, 0, "\xFF\xD8\xFF", 3))
        return "image/jpeg";
    // RIFF also holds other formats, so the tag at byte 8 decides; bytes 4 to 7 are the file's
    // length and vary.
    if (starts_with(bytes, size, 0, "RIFF", 4) && starts_with(bytes, size, 8, "WEBP", 4))
        return "image/webp";
    if (starts_with(bytes, size, 0, "\xABKTX 20\xBB\r\n\x1a\n", 12))
        return "image/ktx2";
    return "";
}

}  // namespace qelt_mesh

// What kind of image a file holds, for a glTF image stored in a buffer,
// which must give its media type.
#pragma once

#include <cstddef>
#include <string>

namespace qelt_mesh {

// The media type glTF readers know for an image: by the name's extension
// (.png, .jpg, .jpeg, .webp, .ktx2), else by the bytes' signature; empty
// when neither tells.
std::string image_media_type(const std::string& name, const unsigned char* bytes, size_t size);

}  // namespace qelt_mesh

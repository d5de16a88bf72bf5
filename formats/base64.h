// Base64 (RFC 4648, the standard alphabet) and the data: URIs that carry it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qelt_mesh {

// The base64 text of size bytes, padded with '='.
void append_base64(const unsigned char* data, size_t size, std::string& out);

// How a data: URI decodes.
enum class DataUriResult {
    kOk,
    kMalformed,  // not "data:[<type>][;param]*;base64,<text>", or the text is not base64
    kTooLarge,   // would decode to more than max_bytes
};

// Decodes "data:[<type>][;param]*;base64,<text>" into at most max_bytes.
// The '=' padding may be left out (as browsers accept it), but padding that
// is there must complete the last group; whitespace is not allowed.
DataUriResult decode_data_uri(const std::string& uri, size_t max_bytes, std::string& bytes);
DataUriResult decode_data_uri(const std::string& uri, size_t max_bytes, std::vector<unsigned char>& bytes);

// The decoded size a data: URI announces by the length of its text, an
// upper bound that costs no decoding.
size_t data_uri_size_bound(const std::string& uri);

}  // namespace qelt_mesh

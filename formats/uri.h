// URI references as glTF files and material libraries write them: the
// scheme, percent escapes, and the data: scheme.
#pragma once

#include <string>

namespace qelt_mesh {

// Whether uri begins with a scheme (RFC 3986: a letter, then letters,
// digits, '+', '-' or '.', then ':'); scheme gets it in lower case. A name
// such as "my%20file:1.png" has none ('%' cannot be part of a scheme), so
// it is a relative path.
bool uri_scheme(const std::string& uri, std::string& scheme);

// Decodes the %XX escapes of a URI reference into path. False when an
// escape is malformed ("%zz", a '%' near the end) or decodes to a NUL byte:
// such a name is refused, never passed on half-decoded. '+' stays '+'.
bool percent_decode(const std::string& uri, std::string& path);

// A file name as a relative URI reference: every byte other than letters,
// digits and - . _ ~ ! $ & ' ( ) * + , ; = @ as %XX, so that a space, a
// '%' or a ':' (which would read as a scheme) survive the way back through
// percent_decode.
std::string percent_encode_name(const std::string& name);

// Whether uri starts with the "data:" scheme, in any case.
bool is_data_uri(const std::string& uri);

// text with its ASCII letters in lower case (names compared without case:
// endings, file names).
std::string ascii_lower(std::string text);

// Whether text equals lower, ASCII letters compared without case.
bool equals_lower(const std::string& text, const char* lower);

}  // namespace qelt_mesh

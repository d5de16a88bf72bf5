/*
 * Takes URI references apart and builds them, working on bytes with no table or shared state.
 * Decoding and encoding are inverses for names without a NUL byte, which encodes as %00 and is
 * refused on the way back. The scheme test and the case helpers stand apart from these two.
 */
#include "formats/uri.h"

#include <cctype>
#include <cstring>

namespace qelt_mesh {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

bool uri_scheme(const std::string& uri, std::string& scheme) {
    if (uri.empty() || !std::isalpha(static_cast<unsigned char>(uri[0])))
        return false;
    for (size_t i = 1; i < uri.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(uri[i]);
        if (c == ':') {
            // Written only on success, so a caller's scheme is untouched when the result is false.
            scheme = uri.substr(0, i);
            for (char& s : scheme)
                s = static_cast<char>(std::tolower(static_cast<unsigned char>(s)));
            return true;
        }
        // A '/' ends the search, so "a/b:c" has no scheme.
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.')
            return false;
    }
    return false;
}

bool percent_decode(const std::string& uri, std::string& path) {
    path.clear();
    for (size_t i = 0; i < uri.size(); ++i) {
        if (uri[i] != '%') {
            path += uri[i];
            continue;
        }
        // Both digits must lie inside the string; low is read only if high was valid, so this one
        // bound covers both. "%41" gives 4 and 1, hence 65, 'A'.
        int high = i + 2 < uri.size() ? hex_value(uri[i + 1]) : -1;
        int low = high >= 0 ? hex_value(uri[i + 2]) : -1;
        if (low < 0 || (high == 0 && low == 0))
            return false;
        path += static_cast<char>(high * 16 + low);
        // The loop's own step covers the third character of the escape.
        i += 2;
    }
    return true;
}

std::string percent_encode_name(const std::string& name) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : name) {
        // strchr also matches the terminator, so without the zero test a NUL byte would be copied
        // raw.
        if (c != 0 && (std::isalnum(c) || std::strchr("-._~!$&'()*+,;=@", c) != nullptr)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string ascii_lower(std::string text) {
    // Only A to Z change, whatever the locale, so bytes of UTF-8 sequences pass through.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// lower must already be in lower case: only text is folded.
bool equals_lower(const std::string& text, const char* lower) {
    size_t n = std::strlen(lower);
    if (text.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != lower[i])
            return false;
    return true;
}

bool is_data_uri(const std::string& uri) {
    return uri.size() >= 5 && equals_lower(uri.substr(0, 5), "data:");
}

}  // namespace qelt_mesh

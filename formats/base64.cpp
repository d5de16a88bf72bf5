/*
 * Turns bytes into base64 text and data: URIs back into bytes. Both decode_data_uri overloads
 * share one template, which checks the prefix and the padding, computes the decoded size from the
 * number of digits, holds it against the limit, and only then allocates and decodes.
 */
#include "formats/base64.h"

#include "formats/uri.h"

namespace qelt_mesh {

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int digit_value(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    return c == '+' ? 62 : c == '/' ? 63 : -1;
}

template <typename Bytes>
DataUriResult decode(const std::string& uri, size_t max_bytes, Bytes& bytes) {
    bytes.clear();
    size_t comma = uri.find(',');
    // "data:" and ";base64" at the least before the comma.
    if (!is_data_uri(uri) || comma == std::string::npos || comma < 12 ||
        !equals_lower(uri.substr(comma - 7, 7), ";base64"))
        return DataUriResult::kMalformed;
    size_t begin = comma + 1, end = uri.size(), padding = 0;
    // At most two '=' are taken off; a third stays in the text and is refused there as no digit.
    while (end > begin && uri[end - 1] == '=' && padding < 2) {
        --end;
        ++padding;
    }
    size_t digits = end - begin;
    // One digit holds 6 bits, too few for a byte, so a remainder of 1 is refused. "QQ" and "QQ=="
    // pass, but "QQ=" does not, as 2 + 1 is no multiple of 4.
    if (digits % 4 == 1 || (padding > 0 && (digits + padding) % 4 != 0))
        return DataUriResult::kMalformed;
    // Two leftover digits give one byte and three give two: 7 digits make 3 + 2 = 5 bytes.
    size_t decoded = digits / 4 * 3 + (digits % 4 ? digits % 4 - 1 : 0);
    if (decoded > max_bytes)
        return DataUriResult::kTooLarge;
    bytes.resize(decoded);
    size_t out = 0;
    unsigned int bits = 0, held = 0;
    for (size_t i = begin; i < end; ++i) {
        int value = digit_value(uri[i]);
        if (value < 0) {
            bytes.clear();
            return DataUriResult::kMalformed;
        }
        // Only the lowest held bits are still to be written; older ones may shift out of the top
        // of the unsigned value without effect. Bits left over after the last digit are dropped.
        bits = (bits << 6) | static_cast<unsigned int>(value);
        held += 6;
        if (held >= 8) {
            held -= 8;
            bytes[out++] = static_cast<typename Bytes::value_type>((bits >> held) & 0xFF);
        }
    }
    return DataUriResult::kOk;
}

}  // namespace

void append_base64(const unsigned char* data, size_t size, std::string& out) {
    out.reserve(out.size() + (size + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < size; i += 3) {
        unsigned int v = unsigned(data[i]) << 16 | unsigned(data[i + 1]) << 8 | data[i + 2];
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    if (i < size) {
        // One or two bytes remain. A missing byte counts as zero, and '=' replaces each digit that
        // would carry nothing: the single byte "A" becomes "QQ==".
        unsigned int v = unsigned(data[i]) << 16 | (i + 1 < size ? unsigned(data[i + 1]) << 8 : 0u);
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < size ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
}

DataUriResult decode_data_uri(const std::string& uri, size_t max_bytes, std::string& bytes) {
    return decode(uri, max_bytes, bytes);
}

DataUriResult decode_data_uri(const std::string& uri, size_t max_bytes, std::vector<unsigned char>& bytes) {
    return decode(uri, max_bytes, bytes);
}

size_t data_uri_size_bound(const std::string& uri) {
    size_t comma = uri.find(',');
    size_t text = comma == std::string::npos ? 0 : uri.size() - comma - 1;
    return text / 4 * 3;
}

}  // namespace qelt_mesh

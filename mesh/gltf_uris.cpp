/*
 * Finds the URIs of buffers and images in glTF JSON text and checks them against a file access
 * policy. list_gltf_uris goes through the text once with a stack of the open objects and arrays,
 * which tells keys from values and shows where a string stands. Strings are decoded before they
 * are compared, so a key written with escapes still matches. This is no validating parser: only a
 * malformed string makes the scan fail. check_gltf_uris then takes the finished list and returns
 * the first fault.
 */
#include "mesh/gltf_uris.h"

#include <algorithm>
#include <cstring>

#include <cstdint>

namespace qelt_mesh {

namespace {

// One open object or array. expect_key is true after an object's brace or comma and false once the
// key is read; the key then stays until the next one replaces it, so outer levels still name the
// member being walked.
struct Level {
    bool object;
    bool expect_key;
    std::string key;  // of the member being read, in an object
};

int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool read_hex4(const char* text, size_t size, size_t& at, uint32_t& value) {
    // Callers keep at no greater than size, so the subtraction cannot wrap.
    if (size - at < 4)
        return false;
    value = 0;
    for (int i = 0; i < 4; ++i) {
        int digit = hex_digit(text[at++]);
        if (digit < 0)
            return false;
        value = value * 16 + static_cast<uint32_t>(digit);
    }
    return true;
}

// The lead byte carries the length and the top bits, each later byte six more bits. 0x20AC takes
// three bytes: E2 82 AC. Surrogates must be joined or refused before the call.
void append_utf8(uint32_t code, std::string& out) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Reads the string whose opening quote is at text[at - 1]; at ends past
// its closing quote.
bool read_string(const char* text, size_t size, size_t& at, std::string& out) {
    out.clear();
    while (at < size) {
        char c = text[at++];
        if (c == '"')
            return true;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (at == size)
            return false;
        char e = text[at++];
        // The two strings run in parallel: the position of the escape letter in the first picks
        // its character from the second, so 'n' at 5 gives a newline.
        const char* simple = "\"\\/bfnrt";
        const char* meaning = "\"\\/\b\f\n\r\t";
        bool found = false;
        for (int i = 0; simple[i]; ++i) {
            if (e == simple[i]) {
                out += meaning[i];
                found = true;
            }
        }
        if (found)
            continue;
        if (e != 'u')
            return false;
        uint32_t code;
        if (!read_hex4(text, size, at, code))
            return false;
        // Characters beyond 0xFFFF come as two escapes, high half first. D83D then DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A half without its partner fails the string.
        if (code >= 0xD800 && code < 0xDC00) {
            uint32_t low;
            if (size - at < 2 || text[at] != '\\' || text[at + 1] != 'u')
                return false;
            at += 2;
            if (!read_hex4(text, size, at, low) || low < 0xDC00 || low >= 0xE000)
                return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        } else if (code >= 0xDC00 && code < 0xE000) {
            return false;
        }
        append_utf8(code, out);
    }
    // The text ended before the closing quote.
    return false;
}

// The label when the stack stands at root -> "buffers"/"images" -> array
// -> object, about to read the value of "uri".
const char* uri_label(const std::vector<Level>& stack) {
    // The depth must be exactly three, so a "uri" nested deeper, such as one inside an image's
    // extras, is not listed.
    if (stack.size() != 3 || !stack[0].object || stack[1].object || !stack[2].object || stack[2].key != "uri")
        return nullptr;
    if (stack[0].key == "buffers")
        return "buffer";
    if (stack[0].key == "images")
        return "image";
    return nullptr;
}

}  // namespace

bool list_gltf_uris(const char* text, size_t size, std::vector<GltfUri>& uris) {
    uris.clear();
    std::vector<Level> stack;
    std::string value;
    size_t at = 0;
    while (at < size) {
        char c = text[at++];
        if (c == '"') {
            if (!read_string(text, size, at, value))
                return false;
            // A string where a key is due names the member; any other string is a value, listed
            // only if uri_label recognizes its place. A repeated "uri" key therefore adds an entry
            // each time.
            if (!stack.empty() && stack.back().object && stack.back().expect_key) {
                stack.back().key = value;
                stack.back().expect_key = false;
            } else if (const char* label = uri_label(stack)) {
                uris.push_back(GltfUri{label, value});
            }
        } else if (c == '{' || c == '[') {
            stack.push_back(Level{c == '{', c == '{', ""});
        } else if ((c == '}' || c == ']') && !stack.empty()) {
            stack.pop_back();
        } else if (c == ',' && !stack.empty() && stack.back().object) {
            // Only a comma directly inside an object makes the next string a key; in an array it
            // separates values.
            stack.back().expect_key = true;
        }
    }
    return true;
}

std::string check_gltf_uris(const FileAccessPolicy& policy, const std::vector<GltfUri>& uris) {
    for (const GltfUri& entry : uris) {
        std::string fault;
        if (is_data_uri(entry.uri)) {
            size_t comma = entry.uri.find(',');
            // Base64 turns four characters into three bytes, so the size is estimated without
            // decoding: 4000 characters after the comma count as 3000 bytes. Dividing first keeps
            // the product from overflowing.
            size_t text = comma == std::string::npos ? 0 : entry.uri.size() - comma - 1;
            if (text / 4 * 3 > policy.max_data_uri_bytes)
                fault = entry.label + std::string(" '") + quote_name(entry.uri) + "': " + kReasonTooLarge;
        } else {
            fault = check_uri(policy, entry.label, entry.uri);
            // Images are never decoded: a level refers to one by its name as
            // the source did, so one that is not there is no fault here.
            size_t reason = fault.size() - std::min(fault.size(), std::strlen(kReasonNotFound));
            if (std::string(entry.label) == "image" && fault.compare(reason, std::string::npos, kReasonNotFound) == 0)
                fault.clear();
        }
        if (!fault.empty())
            return fault;
    }
    return "";
}

}  // namespace qelt_mesh

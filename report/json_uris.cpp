/*
 * Walks a glTF document's JSON once by recursive descent and collects the uri strings of its
 * buffers and images, skipping over everything else. One Reader carries the position, the nesting
 * depth and the output list through all its methods, and a false from any of them on a syntax
 * fault ends the whole walk. The kind handed down from value to object and array tells where in
 * the document the walk stands: 1 at the top, 2 in a wanted array, 3 in its entries, 0 elsewhere.
 */
#include "report/json_uris.h"

#include <cctype>
#include <cstdint>

namespace qelt_report {

namespace {

// A strict, small JSON reader that keeps only what the report needs: the
// string values at buffers[*].uri and images[*].uri of the top object.
struct Reader {
    const std::string& text;
    size_t at = 0;
    size_t depth = 0;
    std::vector<std::string>& uris;

    void skip_space() {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r'))
            ++at;
    }

    // Skips white space even when c is not there, but consumes c only on a match, so callers can
    // use it to test for optional characters.
    bool take(char c) {
        skip_space();
        if (at < text.size() && text[at] == c) {
            ++at;
            return true;
        }
        return false;
    }

    // Picks the shortest UTF-8 form: 0xe9 takes two bytes, 0xc3 0xa9, while 0x1f600 takes four,
    // 0xf0 0x9f 0x98 0x80.
    static void put_utf8(uint32_t code, std::string& out) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xc0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3f));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xe0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (code & 0x3f));
        } else {
            out += static_cast<char>(0xf0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (code & 0x3f));
        }
    }

    bool hex4(uint32_t& value) {
        // at never passes text.size(), so the subtraction cannot wrap.
        if (text.size() - at < 4)
            return false;
        value = 0;
        for (int i = 0; i < 4; ++i) {
            char c = text[at++];
            uint32_t digit = c >= '0' && c <= '9'   ? uint32_t(c - '0')
                             : c >= 'a' && c <= 'f' ? uint32_t(c - 'a' + 10)
                             : c >= 'A' && c <= 'F' ? uint32_t(c - 'A' + 10)
                                                    : 16;
            if (digit == 16)
                return false;
            value = value * 16 + digit;
        }
        return true;
    }

    bool string(std::string& out) {
        if (!take('"'))
            return false;
        out.clear();
        while (at < text.size()) {
            char c = text[at++];
            if (c == '"')
                return true;
            // The cast keeps UTF-8 bytes from 0x80 up, which are negative where char is signed,
            // from being refused as control characters.
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at >= text.size())
                return false;
            char e = text[at++];
            // The two strings run in parallel: the escape letter at position i stands for the
            // character at position i of meaning, so they must change together.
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
            uint32_t code = 0;
            if (!hex4(code))
                return false;
            // A high surrogate joins the low one escaped right after it: d83d and de00 give
            // 0x10000 + (0x3d << 10) + 0x200 = 0x1f600. If the second escape is no low surrogate,
            // at goes back so that it is read on its own.
            if (code >= 0xd800 && code < 0xdc00 && text.compare(at, 2, "\\u") == 0) {
                size_t back = at;
                at += 2;
                uint32_t low = 0;
                if (hex4(low) && low >= 0xdc00 && low < 0xe000)
                    code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
                else
                    at = back;
            }
            put_utf8(code, out);
        }
        return false;
    }

    bool literal() {
        skip_space();
        size_t start = at;
        while (at < text.size() && (std::isalnum(static_cast<unsigned char>(text[at])) || text[at] == '-' ||
                                    text[at] == '+' || text[at] == '.'))
            ++at;
        // An empty run is a fault, which is what refuses a missing value such as the one after the
        // comma in [1,].
        return at > start;
    }

    // kind: 0 anything, 1 the top object, 2 the buffers or images array,
    // 3 one of their entries.
    bool value(int kind) {
        // Bounds the recursion, so deeply nested input fails instead of exhausting the stack; the
        // top object counts as level 1.
        if (++depth > 512)
            return false;
        skip_space();
        bool ok = false;
        if (at >= text.size()) {
            ok = false;
        } else if (text[at] == '{') {
            ok = object(kind);
        } else if (text[at] == '[') {
            ok = array(kind);
        } else if (text[at] == '"') {
            std::string ignored;
            ok = string(ignored);
        } else {
            ok = literal();
        }
        --depth;
        return ok;
    }

    bool object(int kind) {
        take('{');
        if (take('}'))
            return true;
        do {
            std::string key;
            if (!string(key) || !take(':'))
                return false;
            // Only a string is collected here; a uri of another type falls through to value and is
            // skipped like other members.
            if (kind == 3 && key == "uri") {
                skip_space();
                if (at < text.size() && text[at] == '"') {
                    std::string uri;
                    if (!string(uri))
                        return false;
                    uris.push_back(uri);
                    // In a do-while loop this jumps to the take(',') condition, so the next member
                    // is still read.
                    continue;
                }
            }
            // Only the top object's own members qualify, so a buffers key deeper down, in extras
            // for instance, is passed over.
            int inner = kind == 1 && (key == "buffers" || key == "images") ? 2 : 0;
            if (!value(inner))
                return false;
        } while (take(','));
        return take('}');
    }

    bool array(int kind) {
        take('[');
        if (take(']'))
            return true;
        do {
            if (!value(kind == 2 ? 3 : 0))
                return false;
        } while (take(','));
        return take(']');
    }
};

}  // namespace

// Appends to uris without clearing it. The text must start with an object and hold nothing but
// white space after it.
bool gltf_uris(const std::string& json, std::vector<std::string>& uris) {
    Reader reader{json, 0, 0, uris};
    reader.skip_space();
    if (reader.at >= json.size() || json[reader.at] != '{')
        return false;
    if (!reader.value(1))
        return false;
    reader.skip_space();
    return reader.at == json.size();
}

}  // namespace qelt_report

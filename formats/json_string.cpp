#include "formats/json_string.h"

#include <cstdint>
#include <cstdio>

#include "formats/utf8.h"

namespace qelt_json {

namespace {

bool read_hex4(const char* text, size_t size, size_t& at, uint32_t& value) {
    // Needs at <= size, or the unsigned subtraction would wrap.
    if (size - at < 4)
        return false;
    value = 0;
    for (size_t end = at + 4; at < end; ++at) {
        char c = text[at];
        uint32_t digit = c >= '0' && c <= '9'   ? uint32_t(c - '0')
                         : c >= 'a' && c <= 'f' ? uint32_t(c - 'a' + 10)
                         : c >= 'A' && c <= 'F' ? uint32_t(c - 'A' + 10)
                                                : 16;
        // 16 marks a byte that is no hex digit.
        if (digit == 16)
            return false;
        value = value * 16 + digit;
    }
    return true;
}

// The range of the code picks the length, and each trailing byte carries six bits: U+00E9 becomes
// c3 a9. Surrogates must be refused or combined before this, as read_string does.
void append_utf8(uint32_t code, std::string& out) {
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

// The character a one-letter escape stands for, or 0.
char simple_escape(char e) {
    switch (e) {
    case '"': return '"';
    case '\\': return '\\';
    case '/': return '/';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return 0;
    }
}

}  // namespace

// Expects at just past the opening quote. On failure out keeps what was decoded so far, and at
// stays where reading stopped.
bool read_string(const char* text, size_t size, size_t& at, std::string& out) {
    out.clear();
    while (at < size) {
        char c = text[at++];
        if (c == '"')
            return true;
        // JSON wants control characters escaped. Without the cast, bytes from 0x80 on would be
        // negative where char is signed, and be refused too.
        if (static_cast<unsigned char>(c) < 0x20)
            return false;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (at == size)
            return false;
        char e = text[at++];
        if (char meaning = simple_escape(e)) {
            out += meaning;
            continue;
        }
        uint32_t code = 0;
        if (e != 'u' || !read_hex4(text, size, at, code))
            return false;
        // A character past the basic plane comes as a high surrogate escape
        // and a low one; either alone is no character.
        if (code >= 0xdc00 && code < 0xe000)
            return false;
        if (code >= 0xd800 && code < 0xdc00) {
            uint32_t low = 0;
            if (size - at < 2 || text[at] != '\\' || text[at + 1] != 'u')
                return false;
            at += 2;
            if (!read_hex4(text, size, at, low) || low < 0xdc00 || low >= 0xe000)
                return false;
            // Each half carries ten bits: d83d and de00 give 0x10000 + 0xf400 + 0x200 = 0x1f600.
            code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
        }
        append_utf8(code, out);
    }
    // The text ended before a closing quote.
    return false;
}

void append_json_string(std::string& out, const std::string& text) {
    out += '"';
    for (size_t i = 0; i < text.size();) {
        uint32_t code = 0;
        size_t length = qelt_mesh::utf8_sequence(text, i, code);
        if (length == 0) {
            // Where no sequence is recognized, one replacement character stands for one byte, and
            // reading resumes at the next.
            out += "\\ufffd";
            ++i;
            continue;
        }
        unsigned char c = static_cast<unsigned char>(text[i]);
        // JSON allows these two separators raw, but JavaScript before ES2019 took them as line
        // ends inside a string literal.
        if (code == 0x2028 || code == 0x2029) {
            out += code == 0x2028 ? "\\u2028" : "\\u2029";
        } else if (length > 1) {
            out.append(text, i, length);
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == '<' || c == '>' || c == '&' || c == 0x7f) {
            char escape[8];
            std::snprintf(escape, sizeof(escape), "\\u%04x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
        i += length;
    }
    out += '"';
}

std::string json_string(const std::string& text) {
    std::string out;
    append_json_string(out, text);
    return out;
}

}  // namespace qelt_json

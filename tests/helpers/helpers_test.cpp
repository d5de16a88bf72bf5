// The helpers the front end and the report share, each with the one rule
// it follows. Where two copies once differed, the case that decided it is
// in the table.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/paths.h"
#include "formats/base64.h"
#include "formats/glb.h"
#include "formats/gltf_uris.h"
#include "formats/hash.h"
#include "formats/json_string.h"
#include "formats/uri.h"

namespace {

// Runs the shared helpers on fixed inputs and compares the results exactly, mostly by walking a
// table. A helper that can refuse returns its verdict and hands its value back through a
// reference, so most loops check the verdict first and the value only after a success; what a
// refused call leaves behind stays open. The glTF URI list is the exception, compared after a
// refusal too. Each table row gets fresh output variables, and the tests share no state, so they
// can run in any order.
TEST(UriScheme, FollowsTheUriGrammar) {
    struct Case {
        std::string uri;
        bool has;
        std::string scheme;
    };
    // A scheme is what stands before the first colon, given back in lower case. It must start with
    // a letter, so "1ab:c" and ":x" have none, and a '%', '_' or '/' before the colon rules it
    // out, while '+' is allowed.
    const std::vector<Case> cases = {
        {"http://example.com/a.png", true, "http"},
        {"FILE:///a.png", true, "file"},
        {"data:image/png;base64,AA==", true, "data"},
        {"svn+ssh://h/x", true, "svn+ssh"},
        // A percent escape cannot be part of a scheme: this is a file name,
        // read and copied like any other (one copy once said otherwise).
        {"my%20file:1.png", false, ""},
        {"a_b:c.png", false, ""},
        {"dir/a:b.png", false, ""},
        {"1ab:c", false, ""},
        {":x", false, ""},
        {"plain.png", false, ""},
    };
    for (const Case& c : cases) {
        std::string scheme;
        EXPECT_EQ(qelt_mesh::uri_scheme(c.uri, scheme), c.has) << c.uri;
        if (c.has) {
            EXPECT_EQ(scheme, c.scheme) << c.uri;
        }
    }
}

// Each escape becomes one byte, with hex digits in either case, so "%C3%a9" gives the two UTF-8
// bytes of one letter. A '+' stays a plus, since it means a space only in form data.
TEST(PercentDecode, RefusesWhatCannotBeDecoded) {
    struct Case {
        std::string uri;
        bool ok;
        std::string path;
    };
    // A decoded NUL would end the path early for C file functions: "a%00.png" would name the file
    // "a".
    const std::vector<Case> cases = {
        {"a%20b.png", true, "a b.png"},
        {"%C3%a9.png", true, "\xc3\xa9.png"},
        {"a+b.png", true, "a+b.png"},
        // Malformed escapes and NUL are refused everywhere, never passed on
        // as written (two copies once did).
        {"a%zzb.png", false, ""},
        {"a%2", false, ""},
        {"a%", false, ""},
        {"a%00.png", false, ""},
    };
    for (const Case& c : cases) {
        std::string path;
        EXPECT_EQ(qelt_mesh::percent_decode(c.uri, path), c.ok) << c.uri;
        if (c.ok) {
            EXPECT_EQ(path, c.path) << c.uri;
        }
    }
}

TEST(DataUri, DecodesBase64WithOrWithoutPadding) {
    using qelt_mesh::DataUriResult;
    struct Case {
        std::string uri;
        // Limits the decoded bytes, not the text: "hello" has 5, so a max of 4 gives kTooLarge.
        size_t max;
        DataUriResult result;
        std::string bytes;
    };
    // The scheme and the base64 marker match in any case. Without padding, two leftover characters
    // carry 12 bits, enough for one byte ("aGVsbA" is "hell"), but a single one carries 6 and is
    // malformed ("aGVsb"). Padding, where present, must fit: "aGVsbG8" takes one '=', not two, and
    // the full groups of "aGVsbG8h" take none.
    const std::vector<Case> cases = {
        {"data:application/octet-stream;base64,aGVsbG8=", 100, DataUriResult::kOk, "hello"},
        // Unpadded base64 is taken, as browsers take it (the report once
        // refused what the loaders read).
        {"data:application/octet-stream;base64,aGVsbG8", 100, DataUriResult::kOk, "hello"},
        {"DATA:image/png;BASE64,AAEC", 100, DataUriResult::kOk, std::string("\0\1\2", 3)},
        {"data:;base64,", 100, DataUriResult::kOk, ""},
        {"data:application/gltf-buffer;base64,", 100, DataUriResult::kOk, ""},
        {"data:text/plain,hello", 100, DataUriResult::kMalformed, ""},
        {"data:x;base64,aGVsbG8==", 100, DataUriResult::kMalformed, ""},
        {"data:x;base64,aGVsbA", 100, DataUriResult::kOk, "hell"},
        {"data:x;base64,aGVsb", 100, DataUriResult::kMalformed, ""},
        {"data:x;base64,aGVsbG8h=", 100, DataUriResult::kMalformed, ""},
        {"data:x;base64,aGV sbG8=", 100, DataUriResult::kMalformed, ""},
        {"data:x;base64,aGVsbG8=", 4, DataUriResult::kTooLarge, ""},
        {"http://x;base64,aGVsbG8=", 100, DataUriResult::kMalformed, ""},
    };
    for (const Case& c : cases) {
        std::string bytes;
        EXPECT_EQ(qelt_mesh::decode_data_uri(c.uri, c.max, bytes), c.result) << c.uri;
        if (c.result == DataUriResult::kOk) {
            EXPECT_EQ(bytes, c.bytes) << c.uri;
        }
    }
    std::string text;
    const unsigned char hello[] = {'h', 'e', 'l', 'l', 'o'};
    // The writer does pad: five bytes are one group of three and a rest of two, which makes eight
    // characters ending in one '='.
    qelt_mesh::append_base64(hello, sizeof(hello), text);
    EXPECT_EQ(text, "aGVsbG8=");
}

// Builds the smallest file by hand: 12 bytes of header (magic, version, total length), 8 of chunk
// header (length, type), then the JSON. The text must therefore be found at offset 20.
TEST(JsonDepth, FindsTheJsonChunkOfAGlb) {
    std::string json = "{\"asset\":{}} ";
    std::string glb = "glTF";
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            glb += static_cast<char>(v >> (8 * i));
    };
    u32(2);
    u32(static_cast<uint32_t>(20 + json.size()));
    u32(static_cast<uint32_t>(json.size()));
    glb += "JSON" + json;
    // Taken only after the last append, which could have moved the buffer. The later change to one
    // byte works in place, so the pointer stays good.
    const auto* bytes = reinterpret_cast<const unsigned char*>(glb.data());
    size_t offset = 0, length = 0;
    ASSERT_TRUE(qelt_mesh::glb_json_chunk(bytes, glb.size(), offset, length));
    EXPECT_EQ(glb.substr(offset, length), json);
    // One byte less than the header's total length is a truncated file and is refused.
    EXPECT_FALSE(qelt_mesh::glb_json_chunk(bytes, glb.size() - 1, offset, length));
    // Byte 16 is the first of the chunk type, after the 12-byte header and the 4-byte chunk
    // length. A first chunk that is not JSON is refused.
    glb[16] = 'B';
    EXPECT_FALSE(qelt_mesh::glb_json_chunk(bytes, glb.size(), offset, length));
}

TEST(Fnv1a, MatchesTheReferenceValues) {
    // With no bytes to mix in, the starting value itself comes back, which is the offset basis of
    // 64-bit FNV.
    EXPECT_EQ(qelt_mesh::fnv1a(std::string()), 0xcbf29ce484222325ull);
    EXPECT_EQ(qelt_mesh::fnv1a(std::string("a")), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(qelt_mesh::fnv1a(std::string("foobar")), 0x85944171f73967e8ull);
    // In pieces as at once.
    EXPECT_EQ(qelt_mesh::fnv1a(std::string("bar"), qelt_mesh::fnv1a(std::string("foo"))),
              qelt_mesh::fnv1a(std::string("foobar")));
}

TEST(Paths, JoinAndSplitNames) {
    EXPECT_EQ(qelt_mesh::join_path("out", "a.obj"), "out/a.obj");
    EXPECT_EQ(qelt_mesh::join_path("out/", "a.obj"), "out/a.obj");
    // An empty directory must not add a slash, or the name would move to the root: "/a.obj".
    EXPECT_EQ(qelt_mesh::join_path("", "a.obj"), "a.obj");
    // A name of "." or "" stands for the directory itself, so no slash or dot is left at its end.
    EXPECT_EQ(qelt_mesh::join_path("out", "."), "out");
    EXPECT_EQ(qelt_mesh::join_path("out", ""), "out");
    // A bare name gives "." and a file in the root gives "/", so the result is a usable directory
    // in both cases, never an empty string.
    EXPECT_EQ(qelt_mesh::directory_of("a.obj"), ".");
    EXPECT_EQ(qelt_mesh::directory_of("/a.obj"), "/");
    EXPECT_EQ(qelt_mesh::file_name_of("x/y/a.obj"), "a.obj");
    // Names as Windows tools write them into material libraries.
    EXPECT_EQ(qelt_mesh::forward_slashes("..\\tex\\skin.png"), "../tex/skin.png");
    // Leading "./" steps go, together with repeats and doubled slashes, but a leading "../" stays
    // because it changes the folder.
    EXPECT_EQ(qelt_mesh::forward_slashes(".\\skin.png"), "skin.png");
    EXPECT_EQ(qelt_mesh::forward_slashes("././/skin.png"), "skin.png");
    EXPECT_EQ(qelt_mesh::forward_slashes("../skin.png"), "../skin.png");
    EXPECT_EQ(qelt_mesh::forward_slashes("skin.png"), "skin.png");
}

struct UriCase {
    const char* name;
    std::string json;
    bool ok;
    // In document order, with JSON escapes decoded but percent escapes left as written:
    // "b%20c.png" stays so.
    std::vector<std::string> uris;
};

TEST(GltfUris, FindsBufferAndImageUrisOnly) {
    // Only a uri directly inside an element of the top-level buffers or images counts, not one
    // under extras or at the root. The unterminated text breaks off after a complete image, so its
    // uri is already listed when the call fails: the verdict has to be checked before the list is
    // used. The 5000 nested arrays are refused although their brackets balance.
    const std::vector<UriCase> cases = {
        {"buffers and images", R"({"buffers":[{"byteLength":4,"uri":"a.bin"}],"images":[{"uri":"b%20c.png"},{"bufferView":1}]})",
         true, {"a.bin", "b%20c.png"}},
        {"uri keys elsewhere", R"({"extras":{"uri":"x"},"images":[{"extras":{"uri":"y"},"uri":"z"}],"uri":"w"})", true, {"z"}},
        {"escapes", R"({"images":[{"uri":"a\u00e9\/b\"c.png"}]})", true, {"a\xc3\xa9/b\"c.png"}},
        {"surrogate pair", R"({"images":[{"uri":"\ud83d\ude00.png"}]})", true, {"\xf0\x9f\x98\x80.png"}},
        {"spaces and numbers", " {\n\"asset\" : {\"version\":\"2.0\"}, \"scene\": 0 ,\"images\" : [ { \"uri\" : \"i.png\" } ] }  ",
         true, {"i.png"}},
        {"unterminated", R"({"images":[{"uri":"a"})", false, {"a"}},
        {"not an object", "[1]", false, {}},
        {"trailing text", "{} x", false, {}},
        {"control character in a string", "{\"images\":[{\"uri\":\"a\nb\"}]}", false, {}},
        {"bad escape", R"({"images":[{"uri":"a\qb"}]})", false, {}},
        {"nested too deep", "{\"a\":" + std::string(5000, '[') + std::string(5000, ']') + "}", false, {}},
        {"empty", "", false, {}},
    };
    for (const UriCase& c : cases) {
        std::vector<qelt_mesh::GltfUri> uris;
        EXPECT_EQ(qelt_mesh::list_gltf_uris(c.json.data(), c.json.size(), uris), c.ok) << c.name;
        std::vector<std::string> found;
        for (const qelt_mesh::GltfUri& uri : uris) {
            found.push_back(uri.uri);
            // Where the string stands, quotes included, for rewriting it.
            EXPECT_EQ(c.json[uri.begin], '"') << c.name;
            // The end is one past the closing quote. Both positions count bytes of the source
            // text, not of the decoded value: in the escapes row the string takes 19 bytes with
            // its quotes but decodes to 11.
            EXPECT_EQ(c.json[uri.end - 1], '"') << c.name;
        }
        EXPECT_EQ(found, c.uris) << c.name;
    }
}

// The one JSON string reader: strict about control characters and
// surrogates.
TEST(JsonString, ReadsStrictly) {
    struct Case {
        const char* name;
        std::string text;  // after the opening quote
        bool ok;
        std::string value;
        size_t end;  // past the closing quote
    };
    const std::vector<Case> cases = {
        {"plain", "abc\" x", true, "abc", 4},
        {"escapes", R"(\"\\\/\b\f\n\r\t")", true, "\"\\/\b\f\n\r\t", 17},
        {"two and three bytes", R"(\u00e9\u20AC")", true, "\xc3\xa9\xe2\x82\xac", 13},
        {"raw UTF-8 kept", "caf\xc3\xa9\"", true, "caf\xc3\xa9", 6},
        {"surrogate pair", R"(\ud83d\ude00")", true, "\xf0\x9f\x98\x80", 13},
        {"highest pair", R"(\udbff\udfff")", true, "\xf4\x8f\xbf\xbf", 13},
        {"lone high surrogate", R"(\ud83dx")", false, "", 0},
        {"high surrogate at the end", R"(\ud83d")", false, "", 0},
        {"high then a non-surrogate", R"(\ud83d\u0041")", false, "", 0},
        {"two high surrogates", R"(\ud83d\ud83d")", false, "", 0},
        {"lone low surrogate", R"(\ude00")", false, "", 0},
        {"low then high", R"(\ude00\ud83d")", false, "", 0},
        {"raw newline", "a\nb\"", false, "", 0},
        {"raw tab", "a\tb\"", false, "", 0},
        {"raw NUL", std::string("a\0b\"", 4), false, "", 0},
        {"DEL is allowed", "a\x7f\"", true, "a\x7f", 3},
        {"unknown escape", R"(\q")", false, "", 0},
        {"short \\u", R"(\u12")", false, "", 0},
        {"bad hex", R"(\u12g4")", false, "", 0},
        {"unterminated", "abc", false, "", 0},
        {"escape at the end", "abc\\", false, "", 0},
    };
    for (const Case& c : cases) {
        // Goes in as the position after the opening quote and comes out past the closing one. For
        // "abc\" x" that is 4, with the rest left unread.
        size_t at = 0;
        std::string value;
        EXPECT_EQ(qelt_json::read_string(c.text.data(), c.text.size(), at, value), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.name;
            EXPECT_EQ(at, c.end) << c.name;
        }
    }
}

// The one JSON string writer, for the summary and the report page alike:
// valid UTF-8 whatever the bytes, safe inside a script element, no control
// bytes for a terminal.
TEST(JsonString, WritesValidUtf8ThatCannotEndAScriptElement) {
    // '<', '>' and '&' are written as escapes, which a JSON parser turns back, so no tag or
    // comment can form in the page. U+2028 and U+2029 are escaped because older JavaScript takes
    // them as line ends inside a string. Each byte that fits no valid sequence becomes its own
    // U+FFFD, so the five bytes of the last row give five.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"</script><script>alert(1)</script>", R"("\u003c/script\u003e\u003cscript\u003ealert(1)\u003c/script\u003e")"},
        {"<!-- & -->", R"("\u003c!-- \u0026 --\u003e")"},
        {"q\"b\\", R"("q\"b\\")"},
        {"tab\tnl\n\x7f", R"("tab\u0009nl\u000a\u007f")"},
        {"line\xe2\x80\xa8para\xe2\x80\xa9", R"("line\u2028para\u2029")"},
        {"caf\xc3\xa9 \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xf0\x9f\x98\x80\""},
        // Bytes that are not UTF-8: a stray continuation, a truncated and an
        // overlong sequence, an encoded surrogate.
        {"a\x80z\xc3", R"("a\ufffdz\ufffd")"},
        {"\xc0\xaf\xed\xa0\x80", R"("\ufffd\ufffd\ufffd\ufffd\ufffd")"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qelt_json::json_string(c.first), c.second) << c.first;
}

}  // namespace

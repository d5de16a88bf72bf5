// The file access policy: hostile references in an input file are refused
// with the name as written, and no byte from outside comes back.
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "files/file_access.h"
#include "formats/gltf_uris.h"
#include "mesh/read/gltf_read.h"
#include "formats/glb.h"
#include "formats/json_depth.h"
#include "mesh/read/loader_file_access.h"
#include "mesh_test_files.h"

namespace {

using qelt_mesh_test::TempDir;
using qelt_mesh_test::write_file;

// Builds a small folder tree with an escape target beside it and sends file references from glTF,
// OBJ and the command line through one access policy. The fixture points a FileReads at a
// FileAccessPolicy, so a limit or root a test changes on the policy takes effect in later reads
// through that FileReads. An empty string means success; otherwise the call returns a message, and
// the FileReads keeps the first one as its fault. Later tests drive tinygltf and tinyobj through
// the same reads, where the fault, not the parser's result, can be the sign of a refusal.
const char kSecret[] = "SECRET";

// An input folder "in" beside a folder "secret" that must stay unread:
// in/x.bin, in/sub/y.bin, in/a+b.bin, symlinks out and in, a FIFO, a
// folder, a file past the cap.
class FileAccess : public ::testing::Test {
protected:
    // Order matters here: folders come before the files in them, and model.gltf exists before
    // set_input_folder is given its path. A failed ASSERT in SetUp makes gtest skip the test body,
    // so no test runs against a half-built tree.
    void SetUp() override {
        in = dir.file("in");
        secret = dir.file("secret");
        mkdir(in.c_str(), 0755);
        mkdir((in + "/sub").c_str(), 0755);
        mkdir((in + "/folder").c_str(), 0755);
        mkdir(secret.c_str(), 0755);
        write_file(secret + "/token.txt", kSecret);
        write_file(in + "/x.bin", "inside");
        write_file(in + "/sub/y.bin", "why");
        write_file(in + "/a+b.bin", "plus");
        // One byte past the cap, 65 against 64, so the refusal of big.bin pins the exact limit and
        // not just some large size.
        write_file(in + "/big.bin", std::string(kCap + 1, 'b'));
        write_file(in + "/model.gltf", "{}");
        // A symlink target is resolved from the folder that holds the link, so this one leads from
        // in/ to secret/token.txt, while in_link below stays inside in/.
        ASSERT_EQ(symlink("../secret/token.txt", (in + "/out_link").c_str()), 0);
        ASSERT_EQ(symlink("x.bin", (in + "/in_link").c_str()), 0);
        ASSERT_EQ(mkfifo((in + "/fifo").c_str(), 0644), 0);
        ASSERT_EQ(qelt_mesh::set_input_folder(in + "/model.gltf", policy), "");
        // Caps are set after set_input_folder has filled the policy. max_total_bytes keeps its
        // default here; the budget test lowers it itself.
        policy.max_file_bytes = kCap;
        policy.max_data_uri_bytes = kCap;
        // The FileReads holds a pointer, so the policy has to outlive it; as members of one
        // fixture they go away together.
        reads.policy = &policy;
        // A FIFO that blocked would hang the test: end it loudly instead.
        alarm(20);
    }
    // Cancels the pending SIGALRM, whose default action would otherwise kill the process during
    // some later, unrelated test.
    void TearDown() override { alarm(0); }

    // Small enough for the tables to write cases on both sides of it: 6-byte files fit, big.bin
    // and a 66-byte data URI do not.
    static constexpr size_t kCap = 64;
    TempDir dir;
    std::string in, secret;
    qelt_mesh::FileAccessPolicy policy;
    qelt_mesh::FileReads reads;
};

// Runs fn with the working directory changed to where, and back.
template <typename Fn>
void in_directory(const std::string& where, Fn fn) {
    // With a null buffer getcwd allocates the result itself, which is why it is released with free
    // below. The working directory belongs to the whole process, so it must be put back before the
    // next test runs.
    char* previous = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(where.c_str()), 0);
    // A fatal assertion inside the lambda returns from the lambda alone, so the directory is still
    // restored afterwards.
    fn();
    ASSERT_EQ(chdir(previous), 0);
    free(previous);
}

struct Refused {
    std::string uri;
    // Points at one of the kReason constants, so the table compares against the library's own
    // wording and follows it if the text changes.
    const char* reason;
};

// Each case must fail the same way however the path is spelled: plain, percent-encoded, absolute,
// as a file: URL or through a symlink. The message repeats the reference undecoded, so %2e%2e
// shows up as %2e%2e.
TEST_F(FileAccess, RefusesHostileReferencesNamingThemAsWritten) {
    const std::string data = "data:application/octet-stream;base64,";
    // The bad base64 cases differ: '@' is outside the alphabet, "aGVsb" has 5 characters and a
    // remainder of 1 cannot encode a byte, and "aGVsbG8==" has one '=' too many. The 88 A's are
    // valid base64, 88 / 4 * 3 = 66 bytes, so they fail on size instead.
    const Refused cases[] = {
        {"../secret/token.txt", qelt_mesh::kReasonOutside},
        {"%2e%2e/secret/token.txt", qelt_mesh::kReasonOutside},
        {"%2E%2E%2Fsecret%2Ftoken.txt", qelt_mesh::kReasonOutside},
        {"sub/../../secret/token.txt", qelt_mesh::kReasonOutside},
        {"/etc/passwd", qelt_mesh::kReasonOutside},
        {"file:///etc/passwd", qelt_mesh::kReasonOutside},
        {"out_link", qelt_mesh::kReasonOutside},
        {"/dev/zero", qelt_mesh::kReasonOutside},
        // Missing outside reads as outside: no probing what exists there.
        {"../secret/missing.txt", qelt_mesh::kReasonOutside},
        {"../nowhere/missing.txt", qelt_mesh::kReasonOutside},
        {"missing.bin", qelt_mesh::kReasonNotFound},
        {"fifo", qelt_mesh::kReasonNotRegular},
        {"folder", qelt_mesh::kReasonNotRegular},
        {"sub/", qelt_mesh::kReasonNotRegular},
        {"big.bin", qelt_mesh::kReasonTooLarge},
        {"http://example.com/x.bin", qelt_mesh::kReasonNotLocal},
        {"file://example.com/x.bin", qelt_mesh::kReasonNotLocal},
        {"file:x.bin", qelt_mesh::kReasonNotLocal},
        {"C:/x.bin", qelt_mesh::kReasonNotLocal},
        {"", qelt_mesh::kReasonMalformed},
        {"x%2", qelt_mesh::kReasonMalformed},
        {"x%zz.bin", qelt_mesh::kReasonMalformed},
        {"x.bin%00.png", qelt_mesh::kReasonMalformed},
        {data + "aGVsbG8@", qelt_mesh::kReasonBadData},
        {data + "aGVsb", qelt_mesh::kReasonBadData},
        {data + "aGVsbG8==", qelt_mesh::kReasonBadData},
        {"data:text/plain,hello", qelt_mesh::kReasonBadData},
        {data + std::string(88, 'A'), qelt_mesh::kReasonTooLarge},  // 66 bytes
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.uri);
        // A new FileReads per case, because fault keeps the first refusal and would otherwise hide
        // the message of each later case.
        qelt_mesh::FileReads fresh;
        fresh.policy = &policy;
        // Starts non-empty to prove that a refused read clears the output, so a caller that
        // ignores the error cannot go on with stale bytes.
        std::string bytes = "left over";
        // The longest URI here is 37 + 88 = 125 characters, under the 200 at which messages are
        // cut, so the full text can be compared.
        std::string expected = "buffer '" + c.uri + "': " + c.reason;
        EXPECT_EQ(qelt_mesh::read_uri(fresh, "buffer", c.uri, bytes), expected);
        EXPECT_EQ(fresh.fault, expected);
        EXPECT_EQ(bytes, "");
        EXPECT_EQ(fresh.bytes_read, 0u);
    }
}

TEST_F(FileAccess, ReadsWhatLiesInside) {
    // Accepted spellings worth keeping: '+' stays a plus and does not become a space, %78 decodes
    // to x, "sub/.." may climb as long as it ends inside, the data scheme matches in upper case,
    // and base64 may lack its '=' padding. An empty payload is a successful read of zero bytes.
    const std::pair<std::string, std::string> cases[] = {
        {"x.bin", "inside"},
        {"./x.bin", "inside"},
        {"in_link", "inside"},
        {"sub/y.bin", "why"},
        {"sub/../x.bin", "inside"},
        {"%78.bin", "inside"},
        {"a+b.bin", "plus"},
        {"file://" + in + "/x.bin", "inside"},
        {"file://localhost" + in + "/x.bin", "inside"},
        {in + "/sub/y.bin", "why"},
        {"data:application/octet-stream;base64,aGVsbG8=", "hello"},
        {"DATA:;base64,aGVsbG8", "hello"},
        {"data:application/octet-stream;base64,", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        std::string bytes;
        EXPECT_EQ(qelt_mesh::read_uri(reads, "buffer", c.first, bytes), "");
        EXPECT_EQ(bytes, c.second);
        // The same reference goes through the vector overload too, so both output types must give
        // equal bytes.
        std::vector<unsigned char> vector_bytes;
        EXPECT_EQ(qelt_mesh::read_uri(reads, "buffer", c.first, vector_bytes), "");
        EXPECT_EQ(std::string(vector_bytes.begin(), vector_bytes.end()), c.second);
    }
    // One FileReads served the whole table, so an empty fault shows that no read along the way
    // recorded a refusal.
    EXPECT_EQ(reads.fault, "");
}

TEST_F(FileAccess, NoWorkingDirectoryFallback) {
    // token.txt exists in the directory the process is now in but not in in/, so finding it would
    // mean that names were resolved against the working directory.
    in_directory(secret, [&] {
        std::string bytes;
        EXPECT_EQ(qelt_mesh::read_uri(reads, "buffer", "token.txt", bytes), "buffer 'token.txt': not found");
        EXPECT_EQ(qelt_mesh::read_path(reads, "file", "./token.txt", bytes), "file './token.txt': not found");
        EXPECT_EQ(bytes, "");
    });
}

TEST_F(FileAccess, AllowedRootsWidenThePolicy) {
    // A root that cannot be used is reported with the option's name in front, ready to print, and
    // the two failing calls come before the ones that widen the policy.
    EXPECT_EQ(qelt_mesh::add_allowed_root(dir.file("nowhere"), policy),
              "--allow-outside " + dir.file("nowhere") + ": No such file or directory");
    EXPECT_EQ(qelt_mesh::add_allowed_root(in + "/x.bin", policy), "--allow-outside " + in + "/x.bin: not a directory");
    ASSERT_EQ(qelt_mesh::add_allowed_root(secret, policy), "");
    // With /dev allowed, /dev/zero passes the folder rule, so its reason moves from outside to not
    // a regular file. The type check therefore holds for added roots as well.
    ASSERT_EQ(qelt_mesh::add_allowed_root("/dev", policy), "");
    std::string bytes;
    EXPECT_EQ(qelt_mesh::read_uri(reads, "image", "../secret/token.txt", bytes), "");
    EXPECT_EQ(bytes, kSecret);
    // The link is judged by where it leads: the same out_link that is refused by default is read
    // once its target's folder is a root.
    EXPECT_EQ(qelt_mesh::read_uri(reads, "image", "out_link", bytes), "");
    EXPECT_EQ(bytes, kSecret);
    // Allowed, and still not a regular file.
    EXPECT_EQ(qelt_mesh::read_uri(reads, "image", "/dev/zero", bytes), "image '/dev/zero': not a regular file");
    EXPECT_EQ(bytes, "");
}

TEST_F(FileAccess, TotalBudgetAcrossReads) {
    // x.bin has 6 bytes: the first read fits in 10, the second would reach 12 and is refused.
    policy.max_total_bytes = 10;
    std::string bytes;
    EXPECT_EQ(qelt_mesh::read_uri(reads, "buffer", "x.bin", bytes), "");
    EXPECT_EQ(qelt_mesh::read_uri(reads, "buffer", "x.bin", bytes),
              "buffer 'x.bin': too much referenced data in total");
    // With 6 of 10 bytes used, 4 remain and "hello" needs 5. A data URI that does not fit in what
    // is left is reported as too large, unlike a file, which gets the total message.
    EXPECT_EQ(qelt_mesh::read_uri(reads, "buffer", "data:;base64,aGVsbG8=", bytes),
              "buffer 'data:;base64,aGVsbG8=': too large");
    // Refused reads are not charged: the count stays at the 6 bytes of the one that succeeded.
    EXPECT_EQ(reads.bytes_read, 6u);
    EXPECT_EQ(reads.fault, "buffer 'x.bin': too much referenced data in total");
}

TEST_F(FileAccess, ChecksNamesTheLevelsKeepWithoutReading) {
    // check_uri and check_path take the policy without a FileReads, so they touch neither the byte
    // budget nor a fault, and give the same reasons as a read.
    EXPECT_EQ(qelt_mesh::check_uri(policy, "image", "../secret/token.txt"),
              "image '../secret/token.txt': not inside the input's folder");
    EXPECT_EQ(qelt_mesh::check_uri(policy, "image", "/etc/shadow"), "image '/etc/shadow': not inside the input's folder");
    EXPECT_EQ(qelt_mesh::check_uri(policy, "image", "fifo"), "image 'fifo': not a regular file");
    EXPECT_EQ(qelt_mesh::check_uri(policy, "image", "x.bin"), "");
    EXPECT_EQ(qelt_mesh::check_uri(policy, "image", "data:image/png;base64,AAAA"), "");
    // OBJ names are plain paths: no percent-decoding, no schemes.
    EXPECT_EQ(qelt_mesh::check_path(policy, "material library", "%2e%2e/secret/token.txt"),
              "material library '%2e%2e/secret/token.txt': not found");
    EXPECT_EQ(qelt_mesh::check_path(policy, "material library", "../secret/token.txt"),
              "material library '../secret/token.txt': not inside the input's folder");
    EXPECT_EQ(qelt_mesh::check_path(policy, "material library", "sub/y.bin"), "");
}

TEST_F(FileAccess, MessagesStayOnOneLine) {
    std::string bytes;
    // Control bytes become \x and two hex digits, and a backslash is doubled so that it cannot be
    // confused with such an escape.
    EXPECT_EQ(qelt_mesh::read_uri(reads, "buffer", "a\nb\\c\x1b", bytes), "buffer 'a\\x0ab\\\\c\\x1b': not found");
    // 250 characters stay under the usual 255-byte limit for a file name, so the lookup ends in
    // not found, and the message shows the first 200 followed by "...".
    std::string long_name(250, 'n');
    EXPECT_EQ(qelt_mesh::read_uri(reads, "buffer", long_name, bytes),
              "buffer '" + std::string(200, 'n') + "...': not found");
}

TEST_F(FileAccess, ReadsTheInputItselfOnlyWhenRegularAndSmallEnough) {
    std::string bytes;
    // The limit is inclusive: 6 bytes pass with a limit of 6 and fail with 5. No policy is passed,
    // since the user named this file directly, so a symlink is followed and no folder rule
    // applies.
    EXPECT_EQ(qelt_mesh::read_input(in + "/x.bin", 6, bytes), "");
    EXPECT_EQ(bytes, "inside");
    EXPECT_EQ(qelt_mesh::read_input(in + "/x.bin", 5, bytes), "cannot read it: it is larger than 5 bytes");
    EXPECT_EQ(bytes, "");
    EXPECT_EQ(qelt_mesh::read_input(in + "/fifo", 6, bytes), "cannot read it: it is not a regular file");
    EXPECT_EQ(qelt_mesh::read_input(in + "/folder", 6, bytes), "cannot read it: it is not a regular file");
    EXPECT_EQ(qelt_mesh::read_input("/dev/zero", 6, bytes), "cannot read it: it is not a regular file");
    EXPECT_EQ(qelt_mesh::read_input(in + "/missing", 6, bytes), "cannot read it: No such file or directory");
    EXPECT_EQ(qelt_mesh::read_input(in + "/in_link", 6, bytes), "");
    EXPECT_EQ(bytes, "inside");
}

// tinygltf with the callbacks, as the reader is to use them: the URIs it
// hands over arrive percent-decoded, and an empty base directory.
std::string gltf_with(const std::string& buffer_uri, const std::string& image_uri) {
    // The URIs are pasted into the JSON without escaping, so callers must pass text free of quotes
    // and backslashes. An empty argument leaves its section out; byteLength 6 matches the size of
    // x.bin.
    std::string text = "{\"asset\":{\"version\":\"2.0\"}";
    if (!buffer_uri.empty())
        text += ",\"buffers\":[{\"uri\":\"" + buffer_uri + "\",\"byteLength\":6}]";
    if (!image_uri.empty())
        text += ",\"images\":[{\"uri\":\"" + image_uri + "\"}]";
    return text + "}";
}

bool ignore_image(tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*, int,
                  void*) {
    // Reports success without filling in the image, so the test's placeholder bytes never reach a
    // real image decoder.
    return true;
}

struct Loaded {
    bool ok = false;
    std::string errors;
    tinygltf::Model model;
};

Loaded load_gltf(qelt_mesh::FileReads& reads, const std::string& text) {
    tinygltf::TinyGLTF loader;
    // Ties the callbacks to the caller's FileReads, which is where a refusal can be read after the
    // parse; files stays alive until the parse has returned.
    qelt_mesh::GltfFileReads files{&reads, {}};
    loader.SetFsCallbacks(qelt_mesh::gltf_file_callbacks(files));
    loader.SetImageLoader(ignore_image, nullptr);
    Loaded loaded;
    std::string warnings;
    loaded.ok = loader.LoadASCIIFromString(&loaded.model, &loaded.errors, &warnings, text.data(),
                                           static_cast<unsigned int>(text.size()), "");
    return loaded;
}

TEST_F(FileAccess, GltfBuffersGoThroughThePolicy) {
    const std::pair<std::string, std::string> refused[] = {
        {"../secret/token.txt", "file '../secret/token.txt': not inside the input's folder"},
        {"%2e%2e/secret/token.txt", "file '../secret/token.txt': not inside the input's folder"},
        {"out_link", "file 'out_link': not inside the input's folder"},
        {"fifo", "file 'fifo': not a regular file"},
        {"folder", "file 'folder': not a regular file"},
        {"token.txt", "file 'token.txt': not found"},
    };
    // Run from inside secret/, so the bare token.txt would be found if tinygltf's own lookup in
    // the working directory were still in play.
    in_directory(secret, [&] {
        for (const auto& c : refused) {
            SCOPED_TRACE(c.first);
            qelt_mesh::FileReads fresh;
        fresh.policy = &policy;
            Loaded loaded = load_gltf(fresh, gltf_with(c.first, ""));
            EXPECT_FALSE(loaded.ok);
            EXPECT_EQ(fresh.fault, c.second);
            // The search is case-sensitive: "SECRET" is the file's content, while the refused name
            // may contain "secret". The next check looks for the folder's full path, which an
            // error must not reveal either.
            EXPECT_EQ(loaded.errors.find(kSecret), std::string::npos);
            EXPECT_EQ(loaded.errors.find(secret), std::string::npos);
        }
    });
    Loaded loaded = load_gltf(reads, gltf_with("x.bin", ""));
    ASSERT_TRUE(loaded.ok) << loaded.errors;
    EXPECT_EQ(std::string(loaded.model.buffers[0].data.begin(), loaded.model.buffers[0].data.end()), "inside");
}

TEST_F(FileAccess, GltfImagesOutsideAreReadByNoOneAndCaught) {
    // tinygltf only warns about an image it could not load and keeps its
    // URI: the reader must check reads.fault and each image's URI.
    Loaded loaded = load_gltf(reads, gltf_with("", "..%2Fsecret%2Ftoken.txt"));
    EXPECT_TRUE(loaded.ok);
    EXPECT_EQ(reads.fault, "file '../secret/token.txt': not inside the input's folder");
    ASSERT_EQ(loaded.model.images.size(), 1u);
    EXPECT_TRUE(loaded.model.images[0].image.empty());
    // The model keeps the URI as written, so this message shows %2F where the fault above shows
    // the decoded slash.
    EXPECT_EQ(qelt_mesh::check_uri(policy, "image", loaded.model.images[0].uri),
              "image '..%2Fsecret%2Ftoken.txt': not inside the input's folder");
}

TEST_F(FileAccess, ObjMaterialLibrariesGoThroughThePolicy) {
    write_file(in + "/red.mtl", "newmtl red\nKd 1 0 0\n");
    const char* faces = "v 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl red\nf 1 2 3\n";
    const std::pair<std::string, std::string> cases[] = {
        {"red.mtl", ""},
        {"../secret/token.txt", "material library '../secret/token.txt': not inside the input's folder"},
        {"fifo", "material library 'fifo': not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        qelt_mesh::FileReads fresh;
        fresh.policy = &policy;
        qelt_mesh::PolicyMaterialReader reader(fresh);
        std::istringstream stream("mtllib " + c.first + "\n" + faces);
        tinyobj::attrib_t attrib;
        std::vector<tinyobj::shape_t> shapes;
        std::vector<tinyobj::material_t> materials;
        std::string warnings, errors;
        // LoadObj returns true even when the library was refused, so the fault is what tells a
        // refusal from a file without materials.
        EXPECT_TRUE(tinyobj::LoadObj(&attrib, &shapes, &materials, &warnings, &errors, &stream, &reader, false));
        EXPECT_EQ(fresh.fault, c.second);
        // One material when the library was read, none when it was refused.
        EXPECT_EQ(materials.size(), c.second.empty() ? 1u : 0u);
        for (const tinyobj::material_t& material : materials)
            EXPECT_EQ(material.name, "red");
    }
}

TEST_F(FileAccess, GltfUrisAreCheckedAsWrittenBeforeParsing) {
    // Traps for a scan that is too simple: a "buffers" key nested in extras, a name that contains
    // an escaped "uri", an image without a URI and a "uri" under meshes. None of them may be
    // listed.
    const std::string text = R"({"asset":{"version":"2.0","extras":{"buffers":[{"uri":"nested.bin"}]}},
        "buffers":[{"uri":"x.bin","byteLength":6},{"name":"\"uri\": \"q\"","uri":"sub%2Fy.bin"}],
        "images":[{"uri":"..\u002fsecret/token.txt"},{"bufferView":0},{"uri":"data:image/png;base64,AAAA"}],
        "meshes":[{"uri":"ignored"}]})";
    std::vector<qelt_mesh::GltfUri> uris;
    ASSERT_TRUE(qelt_mesh::list_gltf_uris(text.data(), text.size(), uris));
    ASSERT_EQ(uris.size(), 4u);
    const std::pair<std::string, std::string> expected[] = {
        {"buffer", "x.bin"}, {"buffer", "sub%2Fy.bin"}, {"image", "../secret/token.txt"},
        {"image", "data:image/png;base64,AAAA"}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(uris[i].label, expected[i].first);
        EXPECT_EQ(uris[i].uri, expected[i].second);
    }
    EXPECT_EQ(qelt_mesh::check_gltf_uris(policy, uris), "image '../secret/token.txt': not inside the input's folder");
    // Drops the one hostile entry, index 2; the other three, the encoded sub%2Fy.bin among them,
    // must then pass.
    uris.erase(uris.begin() + 2);
    EXPECT_EQ(qelt_mesh::check_gltf_uris(policy, uris), "");
    // A data: URI is refused by the length of its text, before decoding.
    uris.push_back({"buffer", "data:application/octet-stream;base64," + std::string(88, 'A')});
    EXPECT_EQ(qelt_mesh::check_gltf_uris(policy, uris), "buffer '" + uris.back().uri + "': too large");

    // An unknown escape, a high surrogate with no partner and a string that does not end: each
    // makes the listing fail as a whole.
    const std::string broken[] = {R"({"buffers":[{"uri":"x\q"}]})", R"({"buffers":[{"uri":"\ud800"}]})",
                                  R"({"buffers":[{"uri":"open)"};
    for (const std::string& b : broken)
        EXPECT_FALSE(qelt_mesh::list_gltf_uris(b.data(), b.size(), uris)) << b;
}

TEST(JsonDepth, CountsBracketsOutsideStringsOnly) {
    // With a limit of 3, depth 3 passes and 4 is too deep. An escaped quote keeps the string open,
    // so the brackets after it do not count; an escaped backslash followed by a quote closes it,
    // so they do. Surplus closing brackets must not wrap the count round to a huge depth, and
    // unclosed ones are judged by depth alone.
    const std::pair<std::string, bool> cases[] = {
        {"{}", false},
        {"[[[]]]", false},
        {"[[[[]]]]", true},
        {"{\"a\":{\"b\":[{}]}}", true},
        {"{\"a\":{\"b\":[1]}}", false},
        {"[\"[[[[[[\"]", false},
        {"[\"\\\"[[[[[[\"]", false},
        {"[\"\\\\\",[[[]]]]", true},
        {"]]]][[[]]]", false},
        {"[[[", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        // Length is passed explicitly and the limit is an argument, which lets the table use 3 in
        // place of kMaxJsonDepth.
        EXPECT_EQ(qelt_mesh::json_too_deep(c.first.data(), c.first.size(), 3), c.second);
    }
    // The 31 KB of extras that overflowed the parser's stack.
    std::string deep = "{\"extras\":" + std::string(15000, '[') + std::string(15000, ']') + "}";
    EXPECT_TRUE(qelt_mesh::json_too_deep(deep.data(), deep.size(), qelt_mesh::kMaxJsonDepth));
}

}  // namespace

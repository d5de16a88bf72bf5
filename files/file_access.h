// What an input file may make this program read. Names inside a glTF or OBJ
// file come from whoever made the file, so a name is followed only to a
// regular file whose real path (symlinks followed) lies inside the input's
// folder or a folder the user allowed, never through the working
// directory, and never past a byte cap.
//
// Refusals name the reference as the file wrote it, never the path it
// resolved to nor any size, so an input cannot probe the disk through our
// messages: "<label> '<name>': <reason>", the reason one of the kReason
// texts below.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "formats/display_text.h"

namespace qelt_mesh {

extern const char* const kReasonOutside;        // "not inside the input's folder"
extern const char* const kReasonNotFound;       // "not found"
extern const char* const kReasonNotRegular;     // "not a regular file"
extern const char* const kReasonTooLarge;       // "too large"
extern const char* const kReasonTotalTooLarge;  // "too much referenced data in total"
extern const char* const kReasonImagesTooLarge; // "too much image data in total"
extern const char* const kReasonNotLocal;       // "not a local file"
extern const char* const kReasonMalformed;      // "malformed URI"
extern const char* const kReasonBadData;        // "malformed data URI"
extern const char* const kReasonUnreadable;     // "cannot be read"

constexpr size_t kDefaultMaxInputBytes = size_t(1) << 30;
constexpr size_t kDefaultMaxFileBytes = size_t(1) << 30;
constexpr size_t kDefaultMaxTotalBytes = size_t(2) << 30;
constexpr size_t kDefaultMaxDataUriBytes = size_t(256) << 20;
// Image files (glTF images, the textures of OBJ material libraries) are
// never decoded, only carried over, but a .glb level holds them whole and
// its writer copies them a few times: one image file, and the distinct
// image files one input names together (files/image_files.h). A 4K texture
// is some tens of MiB.
constexpr size_t kDefaultMaxImageBytes = size_t(256) << 20;
constexpr size_t kDefaultMaxImageTotalBytes = size_t(1) << 30;

struct FileAccessPolicy {
    std::string input_folder;                // real path of the input's folder
    std::vector<std::string> allowed_roots;  // real paths, from --allow-outside
    size_t max_file_bytes = kDefaultMaxFileBytes;        // one referenced file
    size_t max_total_bytes = kDefaultMaxTotalBytes;      // all of them together
    size_t max_data_uri_bytes = kDefaultMaxDataUriBytes;  // one decoded data: URI
    size_t max_image_bytes = kDefaultMaxImageBytes;             // one image file
    size_t max_image_total_bytes = kDefaultMaxImageTotalBytes;  // an input's image files together
};

// What one load has read through a policy: the budget spent, and the first
// refusal, kept because the loaders fold failures into their own words.
struct FileReads {
    const FileAccessPolicy* policy = nullptr;
    size_t bytes_read = 0;
    std::string fault;
    // The folder relative names start from (a real path): the folder of
    // the file that names them. Empty: the input's folder.
    std::string base;
    const char* reason = nullptr;  // of the last read: one of the kReason texts, or nullptr
    std::string real_path;         // of the last file read
};

// Sets policy.input_folder to the real path of input_path's folder.
// Returns an empty string, or "cannot read it: <why>".
std::string set_input_folder(const std::string& input_path, FileAccessPolicy& policy);

// Adds a folder the user allows references into (--allow-outside). Returns
// an empty string, or "--allow-outside <path>: <why>".
std::string add_allowed_root(const std::string& path, FileAccessPolicy& policy);


// Where a reference leads. The uri form percent-decodes first and handles
// schemes: "file:" with an absolute path ("file:///a", "file:/a",
// "file://localhost/a") is that path; any other scheme, and a "file:" URI
// naming another host or a relative path, is not a local file. The path
// form takes a name as an OBJ file writes it, or as a loader hands it over
// already decoded. Relative names are taken from the input's folder only.
// Returns an empty string and the real path, or the message for label.
// base, when not empty, is the folder relative names start from instead.
std::string resolve_uri(const FileAccessPolicy& policy, const std::string& label, const std::string& uri,
                        std::string& real_path, const std::string& base = "");
std::string resolve_path(const FileAccessPolicy& policy, const std::string& label, const std::string& path,
                         std::string& real_path, const std::string& base = "");

// The same, giving the reason (one of the kReason texts) or nullptr.
const char* resolve_uri_reason(const FileAccessPolicy& policy, const std::string& uri, std::string& real_path,
                               const std::string& base = "");
const char* resolve_path_reason(const FileAccessPolicy& policy, const std::string& path, std::string& real_path,
                                const std::string& base = "");

// Checks what a resolved real path names before anything opens it (opening
// a device or a FIFO can itself have effects): a regular file of at most
// max_bytes, its size given. Returns nullptr, or the reason.
const char* check_resolved(const std::string& real_path, size_t max_bytes, size_t& size);

// Reads a resolved file whole, at most max_bytes, never following a link
// planted there since it was resolved. Returns nullptr, or the reason.
const char* read_resolved(const std::string& real_path, size_t max_bytes, std::string& bytes);
const char* read_resolved(const std::string& real_path, size_t max_bytes, std::vector<unsigned char>& bytes);

// Takes a file's bytes a piece at a time, for readers that need not hold it
// (hashing): its size first, as fstat tells it before reading, then every
// byte in order. A file whose size changes while it is read is refused.
struct ByteSink {
    std::function<void(size_t size)> start;
    std::function<void(const char* data, size_t size)> piece;
};

// Reads a resolved file as read_resolved does, into sink, through a small
// buffer. Returns nullptr, or the reason.
const char* stream_resolved(const std::string& real_path, size_t max_bytes, const ByteSink& sink);

// Resolves a reference and checks it names a regular file within the caps,
// without reading it: for names the levels keep referring to (images,
// material libraries). "data:" URIs pass (they name no file).
std::string check_uri(const FileAccessPolicy& policy, const std::string& label, const std::string& uri);
std::string check_path(const FileAccessPolicy& policy, const std::string& label, const std::string& path);
// The same, giving the reason (one of the kReason texts) or nullptr, for
// callers that treat some refusals as no fault.
const char* check_uri_reason(const FileAccessPolicy& policy, const std::string& uri, const std::string& base = "");
const char* check_path_reason(const FileAccessPolicy& policy, const std::string& path, const std::string& base = "");

// Reads the file a reference leads to, charging reads' budget; reads.reason
// tells the kind of refusal. A "data:"
// URI is decoded instead (base64 only, within max_data_uri_bytes). The
// path form reads no data: URI. Returns an empty string, or the message
// (also kept in reads.fault when it is the first).
std::string read_uri(FileReads& reads, const std::string& label, const std::string& uri, std::string& bytes);
std::string read_path(FileReads& reads, const std::string& label, const std::string& path, std::string& bytes);
std::string read_uri(FileReads& reads, const std::string& label, const std::string& uri,
                     std::vector<unsigned char>& bytes);
std::string read_path(FileReads& reads, const std::string& label, const std::string& path,
                      std::vector<unsigned char>& bytes);
// The same through a sink, holding none of the file; a data: URI is
// decoded whole (it is part of the input's own bytes).
std::string stream_uri(FileReads& reads, const std::string& label, const std::string& uri, const ByteSink& sink);

// Reads a file the program itself names (an input, an output it compares,
// a model of a report): a regular file, opened without blocking, of at most
// max_bytes. Returns an empty string, or why not ("it is not a regular
// file", the system's words).
std::string read_regular_file(const std::string& path, size_t max_bytes, std::string& bytes);

// The same for the input file itself: "cannot read it: <why>".
std::string read_input(const std::string& path, size_t max_bytes, std::string& bytes);

}  // namespace qelt_mesh

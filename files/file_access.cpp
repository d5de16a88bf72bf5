/*
 * Decides whether a file named by the input may be used, and reads it within size limits. A name
 * is decoded if it is a URI, resolved to a real path, and held against the input's folder and the
 * allowed roots; then the file is checked by path, opened, and checked again through its
 * descriptor. Inner steps return a reason, or nullptr for success, and the outer functions turn it
 * into a message. The policy needs its input folder set before names are resolved. FileReads
 * carries the byte budget, the latest reason and the first fault from one read to the next.
 */
#include "files/file_access.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "formats/base64.h"
#include "formats/display_text.h"
#include "formats/uri.h"

namespace qelt_mesh {

// These reasons are compared by address, as in read_charged, so code must hand on these very
// pointers and not a copy of the text.
const char* const kReasonOutside = "not inside the input's folder";
const char* const kReasonNotFound = "not found";
const char* const kReasonNotRegular = "not a regular file";
const char* const kReasonTooLarge = "too large";
const char* const kReasonTotalTooLarge = "too much referenced data in total";
const char* const kReasonImagesTooLarge = "too much image data in total";
const char* const kReasonNotLocal = "not a local file";
const char* const kReasonMalformed = "malformed URI";
const char* const kReasonBadData = "malformed data URI";
const char* const kReasonUnreadable = "cannot be read";

namespace {

std::string refusal(const std::string& label, const std::string& name, const char* reason) {
    return label + " '" + quote_name(name) + "': " + reason;
}

// realpath allocates the result when given no buffer, hence the free. On failure real is left as
// it was and code holds errno.
bool real_path_of(const std::string& path, std::string& real, int& code) {
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved) {
        code = errno;
        return false;
    }
    real = resolved;
    std::free(resolved);
    return true;
}

// Both arguments must be real paths, since the test is on text alone. The prefix has to end at a
// name boundary: root "/data/in" holds "/data/in" and "/data/in/a.bin" but not
// "/data/input/a.bin".
bool is_within(const std::string& real, const std::string& root) {
    // An empty root would be a prefix of every absolute path, so a policy whose folder is not set
    // allows nothing by it.
    if (root.empty())
        return false;
    // "/" already ends in a slash, so the boundary test below would look one character too far.
    if (root == "/")
        return true;
    return real.compare(0, root.size(), root) == 0 && (real.size() == root.size() || real[root.size()] == '/');
}

bool is_allowed(const FileAccessPolicy& policy, const std::string& real) {
    if (is_within(real, policy.input_folder))
        return true;
    for (const std::string& root : policy.allowed_roots)
        if (is_within(real, root))
            return true;
    return false;
}

// The deepest ancestor of path that exists, as a real path: where the
// kernel's lookup of path stops. A missing name is reported as missing only
// when that place is allowed, so that a file cannot learn what exists
// elsewhere.
bool existing_ancestor(std::string path, std::string& real) {
    // Each round cuts the last name and tries again. For "/in/a/b.png" with no "/in/a", it tries
    // "/in/a", then "/in", and returns the latter.
    while (true) {
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        size_t slash = path.rfind('/');
        if (slash == std::string::npos)
            return false;
        // A slash at 0 is kept, so the path becomes "/" and not an empty string.
        path.resize(slash == 0 ? 1 : slash);
        int code = 0;
        if (real_path_of(path, real, code))
            return true;
        // Nothing lies above the root, and going on would repeat this round forever.
        if (path == "/")
            return false;
    }
}

// Where a decoded name leads: its real path, or why it may not be used.
// A relative name starts from base, or from the input's folder.
const char* resolve(const FileAccessPolicy& policy, const std::string& base, const std::string& path,
                    std::string& real_path) {
    real_path.clear();
    // A zero byte, which "%00" decodes to, would end the C string early, and the system would look
    // up a shorter name than the one given.
    if (path.empty() || path.find('\0') != std::string::npos)
        return kReasonMalformed;
    // An absolute name is taken as it stands but must pass the same folder test as a relative one.
    std::string candidate = path[0] == '/' ? path : (base.empty() ? policy.input_folder : base) + "/" + path;
    int code = 0;
    // The folder test comes after realpath has followed links and "..": with the input in "/in",
    // the name "../x.png" becomes "/x.png" and is refused.
    if (real_path_of(candidate, real_path, code)) {
        if (is_allowed(policy, real_path))
            return nullptr;
        real_path.clear();
        return kReasonOutside;
    }
    real_path.clear();
    std::string ancestor;
    // A missing name whose nearest existing folder is outside gets the same answer as an existing
    // file outside. Here code still holds the errno of the first lookup.
    if (!existing_ancestor(candidate, ancestor) || !is_allowed(policy, ancestor))
        return kReasonOutside;
    return code == ENOENT || code == ENOTDIR ? kReasonNotFound : kReasonUnreadable;
}

// The path part of a "file:" URI, still percent-encoded; false for another
// host or a relative path.
bool file_uri_path(const std::string& uri, std::string& path) {
    std::string rest = uri.substr(5);
    if (rest.compare(0, 2, "//") == 0) {
        size_t slash = rest.find('/', 2);
        if (slash == std::string::npos)
            return false;
        std::string host = rest.substr(2, slash - 2);
        if (!host.empty() && !equals_lower(host, "localhost"))
            return false;
        rest = rest.substr(slash);
    }
    if (rest.empty() || rest[0] != '/')
        return false;
    path = rest;
    return true;
}

// Opens a file that stat said is regular without following a symlink that
// appeared since, nor blocking on one that became a FIFO.
int open_regular(const std::string& path, bool follow) {
    // O_NOFOLLOW guards the last name of the path only. Callers with a resolved path pass follow
    // as false, since such a path has no link in it; read_regular_file takes an unresolved path
    // and passes true.
    int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (follow ? 0 : O_NOFOLLOW);
    int fd;
    do
        fd = open(path.c_str(), flags);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// How a read through a descriptor ended. read_reason maps these to the shared reasons, while
// read_regular_file words its own messages.
enum class ReadResult { kOk, kNotRegular, kTooLarge, kError };

// The size of an open file, as fstat tells it, when it is a regular file
// of at most max_bytes; code gets errno when fstat fails.
ReadResult open_file_size(int fd, size_t max_bytes, size_t& expected, int& code) {
    // Asks the descriptor and not the path, so the file measured is the one that will be read even
    // if the name now leads elsewhere.
    struct stat info;
    if (fstat(fd, &info) != 0) {
        code = errno;
        return ReadResult::kError;
    }
    if (!S_ISREG(info.st_mode))
        return ReadResult::kNotRegular;
    // A negative size is refused first, because the cast would turn it into a huge number.
    if (info.st_size < 0 || static_cast<unsigned long long>(info.st_size) > max_bytes)
        return ReadResult::kTooLarge;
    expected = static_cast<size_t>(info.st_size);
    return ReadResult::kOk;
}

// Reads an open file whole, refusing anything but a regular file and more
// than max_bytes, as fstat tells before reading and as reading finds.
template <typename Bytes>
ReadResult read_open_file(int fd, size_t max_bytes, Bytes& bytes, int& code) {
    size_t expected = 0;
    ReadResult sized = open_file_size(fd, max_bytes, expected, code);
    if (sized != ReadResult::kOk)
        return sized;
    // One byte past the expected size shows a file that grew.
    size_t room = expected < max_bytes ? expected + 1 : max_bytes + 1;
    // A file of 100 bytes with a limit of 1000 gets 101 bytes of room: one read fills 100, and the
    // next returns 0 and ends the loop. The room is at least 1, so doubling it always grows it.
    bytes.resize(room);
    size_t done = 0;
    while (true) {
        // A full buffer means the file outgrew its stated size. It is doubled up to max_bytes + 1;
        // having read that one byte past the limit proves the file too large, and reading stops.
        if (done == bytes.size()) {
            if (done > max_bytes)
                break;
            bytes.resize(std::min(max_bytes + 1, bytes.size() * 2));
        }
        // read may return less than was asked for, so the loop goes on from done until it returns
        // 0.
        ssize_t got = read(fd, &bytes[0] + done, bytes.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            code = errno;
            bytes.clear();
            return ReadResult::kError;
        }
        if (got == 0)
            break;
        done += static_cast<size_t>(got);
    }
    if (done > max_bytes) {
        bytes.clear();
        return ReadResult::kTooLarge;
    }
    // Cuts off the spare room. A file that shrank since fstat is returned at its shorter length.
    bytes.resize(done);
    return ReadResult::kOk;
}

const char* check_regular(const std::string& real_path, size_t max_bytes) {
    size_t size = 0;
    return check_resolved(real_path, max_bytes, size);
}

// Reads a file checked by check_regular, refusing more than cap bytes.
template <typename Bytes>
ReadResult read_checked(const std::string& real_path, size_t cap, Bytes& bytes) {
    // A link found here means the path changed after it was resolved, and the open fails.
    int fd = open_regular(real_path, false);
    if (fd < 0)
        return ReadResult::kError;
    int code = 0;
    ReadResult result = read_open_file(fd, cap, bytes, code);
    close(fd);
    return result;
}

const char* read_reason(ReadResult result) {
    return result == ReadResult::kNotRegular ? kReasonNotRegular
           : result == ReadResult::kTooLarge ? kReasonTooLarge
           : result == ReadResult::kError    ? kReasonUnreadable
                                             : nullptr;
}

// The check by path comes first because it can tell a missing file from an unreadable one, whereas
// a failed open gives just kError. On a refusal bytes is left empty.
template <typename Bytes>
const char* read_whole(const std::string& real_path, size_t max_bytes, Bytes& bytes) {
    bytes.clear();
    const char* reason = check_regular(real_path, max_bytes);
    if (!reason)
        reason = read_reason(read_checked(real_path, max_bytes, bytes));
    if (reason)
        bytes.clear();
    return reason;
}

// What is left of reads' budget.
size_t budget_left(const FileReads& reads) {
    // Gives 0 once the budget is used up, where a plain subtraction of unsigned values could wrap
    // to a huge one.
    const FileAccessPolicy& policy = *reads.policy;
    return policy.max_total_bytes > reads.bytes_read ? policy.max_total_bytes - reads.bytes_read : 0;
}

template <typename Bytes>
const char* read_charged(FileReads& reads, const std::string& real_path, Bytes& bytes) {
    const FileAccessPolicy& policy = *reads.policy;
    // The tighter of the two limits. With 100 bytes allowed per file, 250 in total and 200 already
    // read, cap is 50.
    size_t cap = std::min(policy.max_file_bytes, budget_left(reads));
    const char* reason = check_regular(real_path, policy.max_file_bytes);
    if (!reason) {
        reason = read_reason(read_checked(real_path, cap, bytes));
        // In that example a file of 80 bytes passes the per-file check and then fails at 50, so
        // the total is to blame and the reason is changed to say so.
        if (reason == kReasonTooLarge && cap < policy.max_file_bytes)
            reason = kReasonTotalTooLarge;
    }
    if (reason) {
        bytes.clear();
    } else {
        // The budget is charged on success only, with the bytes obtained.
        reads.bytes_read += bytes.size();
        reads.real_path = real_path;
    }
    return reason;
}

// Streams an open regular file of at most max_bytes into sink.
ReadResult stream_open_file(int fd, size_t max_bytes, const ByteSink& sink) {
    size_t expected = 0;
    int code = 0;
    ReadResult sized = open_file_size(fd, max_bytes, expected, code);
    if (sized != ReadResult::kOk)
        return sized;
    // The sink is told the size once, before its first piece, and on success the pieces add up to
    // exactly that. After an error it may already hold some of them, so the result has to be
    // checked before its data is used.
    sink.start(expected);
    // One buffer of 1 MiB is used again for each piece, so a large file is not held in memory
    // whole.
    std::vector<char> buffer(size_t(1) << 20);
    size_t done = 0;
    while (true) {
        ssize_t got = read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return ReadResult::kError;
        if (got == 0)
            break;
        size_t size = static_cast<size_t>(got);
        // Past the size announced: the file grew while it was read.
        if (size > expected - done)
            return ReadResult::kError;
        sink.piece(buffer.data(), size);
        // The test above keeps done at or below expected, so expected - done cannot wrap.
        done += size;
    }
    // A file that shrank is an error here, as the sink was promised more bytes.
    return done == expected ? ReadResult::kOk : ReadResult::kError;
}

// Where a URI leads (reason nullptr), or why it may not be used.
const char* uri_target(const FileAccessPolicy& policy, const std::string& base, const std::string& uri,
                       std::string& real_path) {
    real_path.clear();
    std::string scheme, encoded = uri;
    // Without a scheme the URI is a relative or absolute reference and encoded stays the whole of
    // it. For "file:" URIs, file_uri_path replaces encoded with the path part.
    if (uri_scheme(uri, scheme) && (scheme != "file" || !file_uri_path(uri, encoded)))
        return kReasonNotLocal;
    std::string path;
    // Decoding comes before resolve, so "%2e%2e/x" is held against the folders as "../x".
    if (!percent_decode(encoded, path))
        return kReasonMalformed;
    return resolve(policy, base, path, real_path);
}

// Ends a read: the message for a refusal, kept in reads when it is the
// first.
std::string finish_read(FileReads& reads, const std::string& label, const std::string& name, const char* reason) {
    // The reason is replaced by each read, but the fault below keeps the first refusal, so a
    // caller can make several reads and look at it once at the end.
    reads.reason = reason;
    if (reason)
        reads.real_path.clear();
    if (!reason)
        return "";
    std::string fault = refusal(label, name, reason);
    if (reads.fault.empty())
        reads.fault = fault;
    return fault;
}

template <typename Bytes>
std::string read_uri_into(FileReads& reads, const std::string& label, const std::string& uri, Bytes& bytes) {
    // Cleared first, so a refused URI does not leave the bytes of an earlier read behind.
    bytes.clear();
    const FileAccessPolicy& policy = *reads.policy;
    const char* reason = nullptr;
    if (is_data_uri(uri)) {
        // A data URI holds its own bytes and needs no folder test, but its decoded size is charged
        // to the same budget as files. Both limits are passed on as one, so exceeding either gives
        // the same reason.
        size_t left = policy.max_total_bytes > reads.bytes_read ? policy.max_total_bytes - reads.bytes_read : 0;
        DataUriResult result = decode_data_uri(uri, std::min(policy.max_data_uri_bytes, left), bytes);
        if (result == DataUriResult::kOk)
            reads.bytes_read += bytes.size();
        else
            reason = result == DataUriResult::kTooLarge ? kReasonTooLarge : kReasonBadData;
    } else {
        std::string real_path;
        reason = uri_target(policy, reads.base, uri, real_path);
        if (!reason)
            reason = read_charged(reads, real_path, bytes);
    }
    return finish_read(reads, label, uri, reason);
}

template <typename Bytes>
std::string read_path_into(FileReads& reads, const std::string& label, const std::string& path, Bytes& bytes) {
    // The name is used literally, without scheme or percent-decoding: "a%20b.png" means a file
    // with those very characters in its name.
    bytes.clear();
    std::string real_path;
    const char* reason = resolve(*reads.policy, reads.base, path, real_path);
    if (!reason)
        reason = read_charged(reads, real_path, bytes);
    return finish_read(reads, label, path, reason);
}

}  // namespace

// "a/b.gltf" gives "a", "b.gltf" gives "." and "/b.gltf" gives "/". The folder is stored as a real
// path because is_within compares it with real paths.
std::string set_input_folder(const std::string& input_path, FileAccessPolicy& policy) {
    size_t slash = input_path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : input_path.substr(0, slash);
    int code = 0;
    if (!real_path_of(folder, policy.input_folder, code))
        return std::string("cannot read it: ") + std::strerror(code);
    return "";
}

// The root must exist when it is added, and it is stored with its links followed, so names are
// matched against where it really leads.
std::string add_allowed_root(const std::string& path, FileAccessPolicy& policy) {
    std::string real;
    int code = 0;
    if (!real_path_of(path, real, code))
        return "--allow-outside " + path + ": " + std::strerror(code);
    struct stat info;
    if (stat(real.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return "--allow-outside " + path + ": not a directory";
    policy.allowed_roots.push_back(real);
    return "";
}


// Answers only whether and where the name may lead; the file's kind and size are left to
// check_resolved or the read.
std::string resolve_path(const FileAccessPolicy& policy, const std::string& label, const std::string& path,
                         std::string& real_path, const std::string& base) {
    const char* reason = resolve(policy, base, path, real_path);
    return reason ? refusal(label, path, reason) : "";
}

std::string resolve_uri(const FileAccessPolicy& policy, const std::string& label, const std::string& uri,
                        std::string& real_path, const std::string& base) {
    const char* reason = uri_target(policy, base, uri, real_path);
    return reason ? refusal(label, uri, reason) : "";
}

// The bare reason without a message; nullptr means that real_path was filled in.
const char* resolve_uri_reason(const FileAccessPolicy& policy, const std::string& uri, std::string& real_path,
                               const std::string& base) {
    return uri_target(policy, base, uri, real_path);
}

const char* resolve_path_reason(const FileAccessPolicy& policy, const std::string& path, std::string& real_path,
                                const std::string& base) {
    return resolve(policy, base, path, real_path);
}

// Says nothing about folders: real_path has to come from one of the resolve functions. size stays
// 0 unless the file is accepted.
const char* check_resolved(const std::string& real_path, size_t max_bytes, size_t& size) {
    size = 0;
    struct stat info;
    // ENOTDIR means a parent in the path is not a folder, so the file is as absent as with ENOENT.
    if (stat(real_path.c_str(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR ? kReasonNotFound : kReasonUnreadable;
    if (!S_ISREG(info.st_mode))
        return kReasonNotRegular;
    if (info.st_size < 0 || static_cast<unsigned long long>(info.st_size) > max_bytes)
        return kReasonTooLarge;
    size = static_cast<size_t>(info.st_size);
    return nullptr;
}

// Takes a path that has already been resolved and makes no folder test. It charges no budget
// either, as no FileReads is involved.
const char* read_resolved(const std::string& real_path, size_t max_bytes, std::string& bytes) {
    return read_whole(real_path, max_bytes, bytes);
}

const char* read_resolved(const std::string& real_path, size_t max_bytes, std::vector<unsigned char>& bytes) {
    return read_whole(real_path, max_bytes, bytes);
}

const char* stream_resolved(const std::string& real_path, size_t max_bytes, const ByteSink& sink) {
    // A refusal at this point, or at the open, leaves the sink untouched; only a failure while
    // reading can come after it was started.
    const char* reason = check_regular(real_path, max_bytes);
    if (reason)
        return reason;
    int fd = open_regular(real_path, false);
    if (fd < 0)
        return kReasonUnreadable;
    ReadResult result = stream_open_file(fd, max_bytes, sink);
    close(fd);
    return read_reason(result);
}

const char* check_uri_reason(const FileAccessPolicy& policy, const std::string& uri, const std::string& base) {
    // A data URI is accepted without being decoded, so a malformed or oversized one is reported
    // only when it is read.
    if (is_data_uri(uri))
        return nullptr;
    std::string real_path;
    const char* reason = uri_target(policy, base, uri, real_path);
    return reason ? reason : check_regular(real_path, policy.max_file_bytes);
}

const char* check_path_reason(const FileAccessPolicy& policy, const std::string& path, const std::string& base) {
    std::string real_path;
    const char* reason = resolve(policy, base, path, real_path);
    return reason ? reason : check_regular(real_path, policy.max_file_bytes);
}

// The empty base makes relative names start from the input's folder.
std::string check_uri(const FileAccessPolicy& policy, const std::string& label, const std::string& uri) {
    const char* reason = check_uri_reason(policy, uri, "");
    return reason ? refusal(label, uri, reason) : "";
}

std::string check_path(const FileAccessPolicy& policy, const std::string& label, const std::string& path) {
    const char* reason = check_path_reason(policy, path, "");
    return reason ? refusal(label, path, reason) : "";
}

std::string read_uri(FileReads& reads, const std::string& label, const std::string& uri, std::string& bytes) {
    return read_uri_into(reads, label, uri, bytes);
}

std::string read_uri(FileReads& reads, const std::string& label, const std::string& uri,
                     std::vector<unsigned char>& bytes) {
    return read_uri_into(reads, label, uri, bytes);
}

std::string read_path(FileReads& reads, const std::string& label, const std::string& path, std::string& bytes) {
    return read_path_into(reads, label, path, bytes);
}

std::string read_path(FileReads& reads, const std::string& label, const std::string& path,
                      std::vector<unsigned char>& bytes) {
    return read_path_into(reads, label, path, bytes);
}

std::string stream_uri(FileReads& reads, const std::string& label, const std::string& uri, const ByteSink& sink) {
    // A data URI is decoded whole and handed over as a single piece. read_uri has already charged
    // the budget and recorded any fault, so finish_read is not called again.
    if (is_data_uri(uri)) {
        std::string bytes;
        std::string fault = read_uri(reads, label, uri, bytes);
        if (fault.empty()) {
            sink.start(bytes.size());
            sink.piece(bytes.data(), bytes.size());
        }
        return fault;
    }
    const FileAccessPolicy& policy = *reads.policy;
    std::string real_path;
    const char* reason = uri_target(policy, reads.base, uri, real_path);
    // The size is held first against the per-file limit and then against what is left of the
    // budget, so that the reason names the limit that was passed.
    size_t cap = std::min(policy.max_file_bytes, budget_left(reads)), size = 0;
    if (!reason)
        reason = check_resolved(real_path, policy.max_file_bytes, size);
    if (!reason && size > cap)
        reason = kReasonTotalTooLarge;
    // The sink is first called in here, after the tests above, so a file over the budget does not
    // start it.
    if (!reason)
        reason = stream_resolved(real_path, cap, sink);
    if (!reason) {
        reads.bytes_read += size;
        reads.real_path = real_path;
    }
    return finish_read(reads, label, uri, reason);
}

// Applies no folder policy and follows links, so it suits a path the caller itself has chosen, not
// one found inside an input file.
std::string read_regular_file(const std::string& path, size_t max_bytes, std::string& bytes) {
    bytes.clear();
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return std::strerror(errno);
    // Tested before the open as well as after it, so a device or FIFO is turned away without being
    // opened.
    if (!S_ISREG(info.st_mode))
        return "it is not a regular file";
    int fd = open_regular(path, true);
    if (fd < 0)
        return std::strerror(errno);
    int code = 0;
    ReadResult result = read_open_file(fd, max_bytes, bytes, code);
    close(fd);
    if (result == ReadResult::kNotRegular)
        return "it is not a regular file";
    if (result == ReadResult::kTooLarge)
        return "it is larger than " + std::to_string(max_bytes) + " bytes";
    // Uses the errno saved at the failed call, because close may have changed the global one
    // since.
    if (result == ReadResult::kError)
        return std::strerror(code);
    return "";
}

// Puts the same words before the fault as set_input_folder does, so both failures read alike.
std::string read_input(const std::string& path, size_t max_bytes, std::string& bytes) {
    std::string fault = read_regular_file(path, max_bytes, bytes);
    return fault.empty() ? "" : "cannot read it: " + fault;
}

}  // namespace qelt_mesh

#include "files/file_access.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qelt_mesh {

const char* const kReasonOutside = "not inside the input's folder";
const char* const kReasonNotFound = "not found";
const char* const kReasonNotRegular = "not a regular file";
const char* const kReasonTooLarge = "too large";
const char* const kReasonTotalTooLarge = "too much referenced data in total";
const char* const kReasonNotLocal = "not a local file";
const char* const kReasonMalformed = "malformed URI";
const char* const kReasonBadData = "malformed data URI";
const char* const kReasonUnreadable = "cannot be read";

namespace {

constexpr size_t kMaxQuotedBytes = 200;

std::string refusal(const std::string& label, const std::string& name, const char* reason) {
    return label + " '" + quote_name(name) + "': " + reason;
}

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

bool is_within(const std::string& real, const std::string& root) {
    if (root.empty())
        return false;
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
    while (true) {
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        size_t slash = path.rfind('/');
        if (slash == std::string::npos)
            return false;
        path.resize(slash == 0 ? 1 : slash);
        int code = 0;
        if (real_path_of(path, real, code))
            return true;
        if (path == "/")
            return false;
    }
}

// Where a decoded name leads: its real path, or why it may not be used.
const char* resolve(const FileAccessPolicy& policy, const std::string& path, std::string& real_path) {
    real_path.clear();
    if (path.empty() || path.find('\0') != std::string::npos)
        return kReasonMalformed;
    std::string candidate = path[0] == '/' ? path : policy.input_folder + "/" + path;
    int code = 0;
    if (real_path_of(candidate, real_path, code)) {
        if (is_allowed(policy, real_path))
            return nullptr;
        real_path.clear();
        return kReasonOutside;
    }
    real_path.clear();
    std::string ancestor;
    if (!existing_ancestor(candidate, ancestor) || !is_allowed(policy, ancestor))
        return kReasonOutside;
    return code == ENOENT || code == ENOTDIR ? kReasonNotFound : kReasonUnreadable;
}

bool has_scheme(const std::string& uri, std::string& scheme) {
    if (uri.empty() || !std::isalpha(static_cast<unsigned char>(uri[0])))
        return false;
    for (size_t i = 1; i < uri.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(uri[i]);
        if (c == ':') {
            scheme = uri.substr(0, i);
            for (char& s : scheme)
                s = static_cast<char>(std::tolower(static_cast<unsigned char>(s)));
            return true;
        }
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.')
            return false;
    }
    return false;
}

bool equals_lower(const std::string& text, const char* lower) {
    size_t n = std::strlen(lower);
    if (text.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != lower[i])
            return false;
    return true;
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

int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

int base64_value(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Opens a file that stat said is regular without following a symlink that
// appeared since, nor blocking on one that became a FIFO.
int open_regular(const std::string& path, bool follow) {
    int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (follow ? 0 : O_NOFOLLOW);
    int fd;
    do
        fd = open(path.c_str(), flags);
    while (fd < 0 && errno == EINTR);
    return fd;
}

enum class ReadResult { kOk, kNotRegular, kTooLarge, kError };

// Reads an open file whole, refusing anything but a regular file and more
// than max_bytes, as fstat tells before reading and as reading finds.
template <typename Bytes>
ReadResult read_open_file(int fd, size_t max_bytes, Bytes& bytes, int& code) {
    struct stat info;
    if (fstat(fd, &info) != 0) {
        code = errno;
        return ReadResult::kError;
    }
    if (!S_ISREG(info.st_mode))
        return ReadResult::kNotRegular;
    if (info.st_size < 0 || static_cast<unsigned long long>(info.st_size) > max_bytes)
        return ReadResult::kTooLarge;
    size_t expected = static_cast<size_t>(info.st_size);
    // One byte past the expected size shows a file that grew.
    size_t room = expected < max_bytes ? expected + 1 : max_bytes + 1;
    bytes.resize(room);
    size_t done = 0;
    while (true) {
        if (done == bytes.size()) {
            if (done > max_bytes)
                break;
            bytes.resize(std::min(max_bytes + 1, bytes.size() * 2));
        }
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
    bytes.resize(done);
    return ReadResult::kOk;
}

// Checks what real_path names before anything opens it: opening a device
// or a FIFO can itself have effects.
const char* check_regular(const std::string& real_path, size_t max_bytes) {
    struct stat info;
    if (stat(real_path.c_str(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR ? kReasonNotFound : kReasonUnreadable;
    if (!S_ISREG(info.st_mode))
        return kReasonNotRegular;
    if (info.st_size < 0 || static_cast<unsigned long long>(info.st_size) > max_bytes)
        return kReasonTooLarge;
    return nullptr;
}

template <typename Bytes>
std::string read_resolved(FileReads& reads, const std::string& label, const std::string& name,
                          const std::string& real_path, Bytes& bytes) {
    const FileAccessPolicy& policy = *reads.policy;
    size_t left = policy.max_total_bytes > reads.bytes_read ? policy.max_total_bytes - reads.bytes_read : 0;
    size_t cap = std::min(policy.max_file_bytes, left);
    const char* reason = check_regular(real_path, policy.max_file_bytes);
    if (!reason) {
        int fd = open_regular(real_path, false);
        int code = 0;
        ReadResult result = ReadResult::kError;
        if (fd >= 0) {
            result = read_open_file(fd, cap, bytes, code);
            close(fd);
        }
        if (result == ReadResult::kNotRegular)
            reason = kReasonNotRegular;
        else if (result == ReadResult::kTooLarge)
            reason = cap < policy.max_file_bytes ? kReasonTotalTooLarge : kReasonTooLarge;
        else if (result == ReadResult::kError)
            reason = kReasonUnreadable;
    }
    if (reason) {
        bytes.clear();
        return refusal(label, name, reason);
    }
    reads.bytes_read += bytes.size();
    return "";
}

template <typename Bytes>
std::string decode_data(const std::string& label, const std::string& uri, size_t max_bytes, Bytes& bytes) {
    bytes.clear();
    size_t comma = uri.find(',');
    if (comma == std::string::npos || comma < 12 || !equals_lower(uri.substr(comma - 7, 7), ";base64"))
        return refusal(label, uri, kReasonBadData);
    size_t begin = comma + 1, end = uri.size();
    size_t padding = 0;
    while (end > begin && uri[end - 1] == '=' && padding < 2) {
        --end;
        ++padding;
    }
    size_t digits = end - begin;
    if (digits % 4 == 1 || (padding > 0 && (digits + padding) % 4 != 0))
        return refusal(label, uri, kReasonBadData);
    size_t decoded = digits / 4 * 3 + (digits % 4 ? digits % 4 - 1 : 0);
    if (decoded > max_bytes)
        return refusal(label, uri, kReasonTooLarge);
    bytes.resize(decoded);
    size_t out = 0;
    unsigned int bits = 0, count = 0;
    for (size_t i = begin; i < end; ++i) {
        int value = base64_value(uri[i]);
        if (value < 0) {
            bytes.clear();
            return refusal(label, uri, kReasonBadData);
        }
        bits = (bits << 6) | static_cast<unsigned int>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes[out++] = static_cast<typename Bytes::value_type>((bits >> count) & 0xFF);
        }
    }
    return "";
}

template <typename Bytes>
std::string read_uri_into(FileReads& reads, const std::string& label, const std::string& uri, Bytes& bytes) {
    bytes.clear();
    std::string fault;
    if (is_data_uri(uri)) {
        const FileAccessPolicy& policy = *reads.policy;
        size_t left = policy.max_total_bytes > reads.bytes_read ? policy.max_total_bytes - reads.bytes_read : 0;
        fault = decode_data(label, uri, std::min(policy.max_data_uri_bytes, left), bytes);
        if (fault.empty())
            reads.bytes_read += bytes.size();
    } else {
        std::string real_path;
        fault = resolve_uri(*reads.policy, label, uri, real_path);
        if (fault.empty())
            fault = read_resolved(reads, label, uri, real_path, bytes);
    }
    if (!fault.empty() && reads.fault.empty())
        reads.fault = fault;
    return fault;
}

template <typename Bytes>
std::string read_path_into(FileReads& reads, const std::string& label, const std::string& path, Bytes& bytes) {
    bytes.clear();
    std::string real_path;
    std::string fault = resolve_path(*reads.policy, label, path, real_path);
    if (fault.empty())
        fault = read_resolved(reads, label, path, real_path, bytes);
    if (!fault.empty() && reads.fault.empty())
        reads.fault = fault;
    return fault;
}

}  // namespace

std::string set_input_folder(const std::string& input_path, FileAccessPolicy& policy) {
    size_t slash = input_path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : input_path.substr(0, slash);
    int code = 0;
    if (!real_path_of(folder, policy.input_folder, code))
        return std::string("cannot read it: ") + std::strerror(code);
    return "";
}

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

std::string quote_name(const std::string& name) {
    static const char kHex[] = "0123456789abcdef";
    std::string quoted;
    size_t shown = std::min(name.size(), kMaxQuotedBytes);
    for (size_t i = 0; i < shown; ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c == '\\') {
            quoted += "\\\\";
        } else if (c < 0x20 || c == 0x7f) {
            quoted += "\\x";
            quoted += kHex[c >> 4];
            quoted += kHex[c & 15];
        } else {
            quoted += static_cast<char>(c);
        }
    }
    if (shown < name.size())
        quoted += "...";
    return quoted;
}

bool percent_decode(const std::string& uri, std::string& path) {
    path.clear();
    for (size_t i = 0; i < uri.size(); ++i) {
        if (uri[i] != '%') {
            path += uri[i];
            continue;
        }
        int high = i + 2 < uri.size() ? hex_value(uri[i + 1]) : -1;
        int low = high >= 0 ? hex_value(uri[i + 2]) : -1;
        if (low < 0 || (high == 0 && low == 0))
            return false;
        path += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return true;
}

std::string resolve_path(const FileAccessPolicy& policy, const std::string& label, const std::string& path,
                         std::string& real_path) {
    const char* reason = resolve(policy, path, real_path);
    return reason ? refusal(label, path, reason) : "";
}

std::string resolve_uri(const FileAccessPolicy& policy, const std::string& label, const std::string& uri,
                        std::string& real_path) {
    real_path.clear();
    std::string scheme, encoded = uri;
    if (has_scheme(uri, scheme) && (scheme != "file" || !file_uri_path(uri, encoded)))
        return refusal(label, uri, kReasonNotLocal);
    std::string path;
    if (!percent_decode(encoded, path))
        return refusal(label, uri, kReasonMalformed);
    const char* reason = resolve(policy, path, real_path);
    return reason ? refusal(label, uri, reason) : "";
}

std::string check_uri(const FileAccessPolicy& policy, const std::string& label, const std::string& uri) {
    if (is_data_uri(uri))
        return "";
    std::string real_path;
    std::string fault = resolve_uri(policy, label, uri, real_path);
    if (!fault.empty())
        return fault;
    const char* reason = check_regular(real_path, policy.max_file_bytes);
    return reason ? refusal(label, uri, reason) : "";
}

std::string check_path(const FileAccessPolicy& policy, const std::string& label, const std::string& path) {
    std::string real_path;
    std::string fault = resolve_path(policy, label, path, real_path);
    if (!fault.empty())
        return fault;
    const char* reason = check_regular(real_path, policy.max_file_bytes);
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

bool is_data_uri(const std::string& uri) {
    return uri.size() >= 5 && equals_lower(uri.substr(0, 5), "data:");
}

std::string decode_data_uri(const std::string& label, const std::string& uri, size_t max_bytes,
                            std::string& bytes) {
    return decode_data(label, uri, max_bytes, bytes);
}

std::string read_input(const std::string& path, size_t max_bytes, std::string& bytes) {
    bytes.clear();
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return std::string("cannot read it: ") + std::strerror(errno);
    if (!S_ISREG(info.st_mode))
        return "cannot read it: it is not a regular file";
    int fd = open_regular(path, true);
    if (fd < 0)
        return std::string("cannot read it: ") + std::strerror(errno);
    int code = 0;
    ReadResult result = read_open_file(fd, max_bytes, bytes, code);
    close(fd);
    if (result == ReadResult::kNotRegular)
        return "cannot read it: it is not a regular file";
    if (result == ReadResult::kTooLarge)
        return "cannot read it: it is larger than " + std::to_string(max_bytes) + " bytes";
    if (result == ReadResult::kError)
        return std::string("cannot read it: ") + std::strerror(code);
    return "";
}

}  // namespace qelt_mesh

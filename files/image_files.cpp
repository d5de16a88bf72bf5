/*
 * Turns image references into indexes of distinct real files, then reads those files under the
 * per-file and total byte caps. A find call resolves the name and records a new file's size in the
 * shared total; the read calls take the index it gave and rely on that size to work out how far
 * the file may have grown.
 */
#include "files/image_files.h"

#include <algorithm>

namespace qelt_mesh {

namespace {

const char* find_resolved(ImageFiles& images, const char* reason, const std::string& real_path, size_t& index) {
    // A refusal from resolving passes straight through, before real_path, which may not be set, is
    // looked up.
    if (reason)
        return reason;
    auto known = images.index_of.find(real_path);
    // A known file is neither checked nor counted again.
    if (known != images.index_of.end()) {
        index = known->second;
        return nullptr;
    }
    const FileAccessPolicy& policy = *images.policy;
    size_t size = 0;
    reason = check_resolved(real_path, policy.max_image_bytes, size);
    if (reason)
        return reason;
    // The min keeps the unsigned subtraction from wrapping. With a cap of 100 and 90 counted, a
    // file of 10 fits and one of 11 is refused, leaving nothing recorded.
    if (size > policy.max_image_total_bytes - std::min(images.total, policy.max_image_total_bytes))
        return kReasonImagesTooLarge;
    images.total += size;
    index = images.files.size();
    images.files.push_back(ImageFile{real_path, size});
    images.index_of[real_path] = index;
    return nullptr;
}

// The most the file at index may hold now: its share of the total as
// found, and whatever of the total is still free.
size_t read_cap(const ImageFiles& images, size_t index) {
    const FileAccessPolicy& policy = *images.policy;
    size_t free = policy.max_image_total_bytes - std::min(images.total, policy.max_image_total_bytes);
    // The file's own size is already in the total, so it is added back: cap 100, files of 30 and
    // 50, and the first may hold 30 + 20 = 50.
    return std::min(policy.max_image_bytes, images.files[index].size + free);
}

// A file that grew past what the total leaves it is refused as the total's.
const char* read_reason(const ImageFiles& images, size_t index, const char* reason) {
    // Compares pointers, not text, so the reason must be the shared constant itself.
    return reason == kReasonTooLarge && read_cap(images, index) < images.policy->max_image_bytes
               ? kReasonImagesTooLarge
               : reason;
}

template <typename Bytes>
const char* read_into(ImageFiles& images, size_t index, Bytes& bytes) {
    const char* reason = read_resolved(images.files[index].real_path, read_cap(images, index), bytes);
    if (reason)
        return read_reason(images, index, reason);
    // What it holds now counts.
    images.total = images.total - images.files[index].size + bytes.size();
    // Must follow the total's update, which subtracts the old size. A failed read changes neither.
    images.files[index].size = bytes.size();
    return nullptr;
}

}  // namespace

const char* find_image_uri(ImageFiles& images, const std::string& uri, size_t& index, const std::string& base) {
    std::string real_path;
    const char* reason = resolve_uri_reason(*images.policy, uri, real_path, base);
    return find_resolved(images, reason, real_path, index);
}

const char* find_image_path(ImageFiles& images, const std::string& path, size_t& index, const std::string& base) {
    std::string real_path;
    const char* reason = resolve_path_reason(*images.policy, path, real_path, base);
    return find_resolved(images, reason, real_path, index);
}

const char* read_image(ImageFiles& images, size_t index, std::string& bytes) {
    return read_into(images, index, bytes);
}

const char* read_image(ImageFiles& images, size_t index, std::vector<unsigned char>& bytes) {
    return read_into(images, index, bytes);
}

const char* stream_image(ImageFiles& images, size_t index, const ByteSink& sink) {
    // Size and total stay as last recorded.
    return read_reason(images, index, stream_resolved(images.files[index].real_path, read_cap(images, index), sink));
}

}  // namespace qelt_mesh

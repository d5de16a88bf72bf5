#include "io/read_stdin.h"

#include <algorithm>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace qelt {

namespace {

// Spare capacity is prefaulted this much at a time, ahead of the appended
// bytes, so at most one window of pages is touched beyond the input.
constexpr size_t kPrefaultWindowBytes = size_t(1) << 20;

// Faults in the whole pages of [begin, end) with one call, which costs about
// a quarter less than a fault per page as a copy first touches each one.
// Only a speed-up: where the call is missing or fails, pages fault as usual.
void prefault(unsigned char* begin, unsigned char* end) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    uintptr_t first = (reinterpret_cast<uintptr_t>(begin) + page - 1) & ~(page - 1);
    uintptr_t last = reinterpret_cast<uintptr_t>(end) & ~(page - 1);
    if (first < last)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#else
    (void)begin;
    (void)end;
#endif
}

// Moves buffer's bytes into a new block of exactly capacity bytes; the part
// the copy fills is prefaulted first.
void grow(std::vector<unsigned char>& buffer, size_t capacity) {
    std::vector<unsigned char> bigger;
    bigger.reserve(capacity);
    prefault(bigger.data(), bigger.data() + buffer.size());
    bigger.insert(bigger.end(), buffer.begin(), buffer.end());
    buffer.swap(bigger);
}

// Appends n bytes; when the spare room is too small, capacity becomes
// size + max(size, n), so it doubles once size has caught up with the chunk.
void append_bytes(std::vector<unsigned char>& buffer, const unsigned char* bytes, size_t n) {
    size_t size = buffer.size();
    if (buffer.capacity() - size < n) {
        grow(buffer, size + std::max(size, n));
    } else if ((size + n) / kPrefaultWindowBytes != size / kPrefaultWindowBytes) {
        size_t window = (size + n) / kPrefaultWindowBytes * kPrefaultWindowBytes;
        size_t window_end = std::min(window + kPrefaultWindowBytes, buffer.capacity());
        prefault(buffer.data() + window, buffer.data() + window_end);
    }
    buffer.insert(buffer.end(), bytes, bytes + n);
}

}  // namespace

bool read_stream(std::FILE* stream, std::vector<unsigned char>& buffer) {
    unsigned char chunk[kReadChunkBytes];
    for (;;) {
        if (std::feof(stream))
            return true;
        size_t n = std::fread(chunk, 1, kReadChunkBytes, stream);
        if (n > 0) {
            if (n > kMaxInputBytes - buffer.size())
                return false;
            append_bytes(buffer, chunk, n);
        }
        if (std::ferror(stream))
            return false;
    }
}

bool read_stdin(std::vector<unsigned char>& buffer) {
    return read_stream(stdin, buffer);
}

}  // namespace qelt

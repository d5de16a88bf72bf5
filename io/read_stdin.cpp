#include "io/read_stdin.h"

#include <algorithm>

namespace qelt {

namespace {

// Appends n bytes; when the spare room is too small, capacity becomes
// size + max(size, n), so it doubles once size has caught up with the chunk.
void append_bytes(std::vector<unsigned char>& buffer, const unsigned char* bytes, size_t n) {
    size_t size = buffer.size();
    if (buffer.capacity() - size < n)
        buffer.reserve(size + std::max(size, n));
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

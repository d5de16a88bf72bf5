#include "io/write_u32.h"

#include <cstring>

namespace qelt {

namespace {

constexpr size_t kStdoutBufferBytes = 65536;

// Static, so that setting the buffer cannot fail for want of memory; its
// pages are touched only as far as a response fills them.
char g_stdout_buffer[kStdoutBufferBytes];

}  // namespace

void set_stdout_buffer() {
    // On failure the stream keeps its own buffer, which works as well.
    std::setvbuf(stdout, g_stdout_buffer, _IOFBF, kStdoutBufferBytes);
}

void write_words(const void* words, size_t count) {
    const unsigned char* from = static_cast<const unsigned char*>(words);
    unsigned char block[4096];
    for (size_t begin = 0; begin < count; begin += sizeof(block) / 4) {
        size_t n = count - begin < sizeof(block) / 4 ? count - begin : sizeof(block) / 4;
        for (size_t i = 0; i < n; ++i) {
            uint32_t value;
            std::memcpy(&value, from + 4 * (begin + i), sizeof(value));
            block[4 * i] = static_cast<unsigned char>(value);
            block[4 * i + 1] = static_cast<unsigned char>(value >> 8);
            block[4 * i + 2] = static_cast<unsigned char>(value >> 16);
            block[4 * i + 3] = static_cast<unsigned char>(value >> 24);
        }
        std::fwrite(block, 1, 4 * n, stdout);
    }
}

}  // namespace qelt

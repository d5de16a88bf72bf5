#include "io/write_u32.h"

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

}  // namespace qelt

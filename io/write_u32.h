// Little-endian 32-bit output through the buffered standard output stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace qelt {

// Gives standard output a 64 KiB buffer, a pipe's default capacity, in
// place of the default (4 KiB on a pipe), so a large response leaves in a
// sixteenth of the write calls. Call before anything is written to it.
void set_stdout_buffer();

namespace detail {

// One byte into the stream's buffer without taking the stream's lock: the
// tool writes from one thread only, and locking per byte would cost more
// than the write itself.
inline void put_byte_unlocked(unsigned char byte) {
#if defined(_WIN32)
    _putc_nolock(byte, stdout);
#else
    putc_unlocked(byte, stdout);
#endif
}

}  // namespace detail

// Writes value's 4 bytes to standard output, least significant first. The
// stream's error indicator records any failure; callers check it once.
inline void write_u32(uint32_t value) {
    detail::put_byte_unlocked(static_cast<unsigned char>(value));
    detail::put_byte_unlocked(static_cast<unsigned char>(value >> 8));
    detail::put_byte_unlocked(static_cast<unsigned char>(value >> 16));
    detail::put_byte_unlocked(static_cast<unsigned char>(value >> 24));
}

// Writes count 4-byte words from words (u32 or f32 values, as the host holds
// them) to standard output, each least significant byte first, in blocks
// encoded into a local buffer: one fwrite per block instead of four byte
// puts per word. The stream's error indicator records any failure.
void write_words(const void* words, size_t count);

}  // namespace qelt

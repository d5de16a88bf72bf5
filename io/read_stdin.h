// Bounded reader: gathers a whole input stream into one byte buffer.
#pragma once

#include <cstddef>
#include <cstdio>
#include <vector>

namespace qelt {

constexpr size_t kReadChunkBytes = 16384;
constexpr size_t kMaxInputBytes = 268435456;  // 256 MiB, accepted exactly

// Appends every byte of stream to buffer until end of file.
// Returns false when the buffer's total would pass kMaxInputBytes or the stream
// reports an error; prints nothing.
bool read_stream(std::FILE* stream, std::vector<unsigned char>& buffer);

// read_stream on standard input.
bool read_stdin(std::vector<unsigned char>& buffer);

}  // namespace qelt

// The bounded reader on real pipes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <thread>

#include "io/read_stdin.h"

namespace {

// Writes data into a pipe in pieces of piece_bytes from another thread and
// reads it back with read_stream.
bool read_through_pipe(const std::vector<unsigned char>& data, size_t piece_bytes,
                       std::vector<unsigned char>& buffer) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    std::thread writer([&] {
        for (size_t at = 0; at < data.size(); at += piece_bytes) {
            size_t n = std::min(piece_bytes, data.size() - at);
            EXPECT_EQ(write(fds[1], data.data() + at, n), static_cast<ssize_t>(n));
        }
        close(fds[1]);
    });
    std::FILE* stream = fdopen(fds[0], "rb");
    bool ok = qelt::read_stream(stream, buffer);
    writer.join();
    std::fclose(stream);
    return ok;
}

TEST(ReadStdin, ManyShortPiecesAreAssembledInOrder) {
    std::vector<unsigned char> data(30011);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i * 7 + i / 251);
    for (size_t piece : {size_t(1), size_t(3), size_t(4097), size_t(16384), size_t(40000)}) {
        SCOPED_TRACE(piece);
        std::vector<unsigned char> buffer;
        ASSERT_TRUE(read_through_pipe(data, piece, buffer));
        EXPECT_EQ(buffer, data);
    }
}

TEST(ReadStdin, EmptyInputIsAnEmptyBuffer) {
    std::vector<unsigned char> buffer;
    EXPECT_TRUE(read_through_pipe({}, 1, buffer));
    EXPECT_TRUE(buffer.empty());
}

TEST(ReadStdin, CapacityDoublesOnceTheBufferHoldsAChunk) {
    std::vector<unsigned char> data(5 * qelt::kReadChunkBytes, 0x5A), buffer;
    ASSERT_TRUE(read_through_pipe(data, qelt::kReadChunkBytes, buffer));
    EXPECT_EQ(buffer, data);
    // 16 KiB, 32 KiB, 64 KiB, 128 KiB: never more than twice what is held.
    EXPECT_LE(buffer.capacity(), 2 * buffer.size());
}

TEST(ReadStdin, StreamErrorIsAFailure) {
    // Reading a directory fails with EISDIR and sets the error indicator.
    std::FILE* stream = std::fopen("/", "rb");
    ASSERT_NE(stream, nullptr);
    std::vector<unsigned char> buffer;
    EXPECT_FALSE(qelt::read_stream(stream, buffer));
    std::fclose(stream);
}

}  // namespace

// qelt_bench_floor: the floor that the benchmark holds the tool against.
//
//   qelt_bench_floor < REQUEST > RESPONSE
//
// Does only what any tool answering the request must do, with the same
// simplifier session the tool uses: reads the request's bytes from standard
// input, its payload straight into the simplifier's arrays (the wire layout
// is the arrays' layout, so no decoding is needed), runs the simplifier, and
// writes the response header and the result where the simplifier left it
// to standard output with plain write calls. It leaves out everything a
// tool could in principle avoid: the tool's input buffer and its growth,
// checking and copying the payload, and stdio. It trusts its input: the
// benchmark gives it only valid requests, and checks that its response is
// the tool's.
//
// Writes "simplify_seconds WALL CPU" to standard error: the simplifier call
// alone, timed inside the process. Exit status 0, or 1 on any failure.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "meshopt/simplifier_session.h"
#include "protocol/lod_format.h"

namespace {

bool read_exactly(void* to, size_t bytes) {
    unsigned char* p = static_cast<unsigned char*>(to);
    while (bytes > 0) {
        ssize_t n = read(0, p, bytes);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        bytes -= static_cast<size_t>(n);
    }
    return true;
}

bool write_exactly(const void* from, size_t bytes) {
    const unsigned char* p = static_cast<const unsigned char*>(from);
    while (bytes > 0) {
        ssize_t n = write(1, p, bytes);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        bytes -= static_cast<size_t>(n);
    }
    return true;
}

uint32_t u32_at(const unsigned char* bytes, size_t at) {
    uint32_t value;
    std::memcpy(&value, bytes + at, sizeof(value));
    return value;
}

double clock_seconds(clockid_t clock) {
    timespec t;
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

int run() {
    unsigned char header[qelt::kHeaderBytes];
    if (!read_exactly(header, sizeof(header)))
        return 1;
    size_t vertex_count = u32_at(header, 12);
    size_t index_count = u32_at(header, 16);
    size_t attribute_count = u32_at(header, 20);
    size_t target = u32_at(header, 24);
    unsigned int options = u32_at(header, 28);
    float target_error;
    std::memcpy(&target_error, header + 32, sizeof(target_error));

    qelt::SimplifierSession session;
    qelt::open_simplifier(session, vertex_count, index_count, attribute_count);
    if (!read_exactly(session.positions, 3 * vertex_count * sizeof(float)) ||
        !read_exactly(session.attributes, attribute_count * vertex_count * sizeof(float)) ||
        !read_exactly(session.attribute_weights, attribute_count * sizeof(float)) ||
        !read_exactly(session.indices, index_count * sizeof(unsigned int)))
        return 1;

    double start = clock_seconds(CLOCK_MONOTONIC);
    double start_cpu = clock_seconds(CLOCK_PROCESS_CPUTIME_ID);
    float error = 0.0f;
    size_t count = qelt::run_simplifier(session, target, target_error, options, &error);
    double seconds = clock_seconds(CLOCK_MONOTONIC) - start;
    double cpu = clock_seconds(CLOCK_PROCESS_CPUTIME_ID) - start_cpu;

    unsigned char response[qelt::kResponseHeaderBytes];
    uint32_t version = qelt::kFormatVersion;
    uint32_t count32 = static_cast<uint32_t>(count);
    std::memcpy(response, qelt::kMagic, qelt::kMagicBytes);
    std::memcpy(response + 8, &version, 4);
    std::memcpy(response + 12, &count32, 4);
    std::memcpy(response + 16, &error, 4);
    if (!write_exactly(response, sizeof(response)) || !write_exactly(session.destination, count * sizeof(unsigned int)))
        return 1;
    std::fprintf(stderr, "simplify_seconds %.9f %.9f\n", seconds, cpu);
    return 0;
}

}  // namespace

int main() {
#ifdef M_MMAP_THRESHOLD
    // The tool's allocator setting (tool/main.cpp), so that the two differ
    // only in the work the floor leaves out.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
#endif
    try {
        return run();
    } catch (const std::bad_alloc&) {
        return 1;
    }
}

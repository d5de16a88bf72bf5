/*
 * Judges raw request bytes and captures standard streams for the fuzz targets. The judgement goes
 * from header to limits to exact length to payload, and each stage relies on the ones before it. A
 * capture swaps a stream pointer for a memory stream and must be paired with end_capture, which
 * restores it and frees the buffer.
 */
#include "fuzz_support.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace qelt_fuzz {

namespace {

// Reads little-endian whatever the host's order or the pointer's alignment. Widening before the
// shift keeps a high top byte out of the sign bit of an int.
uint32_t u32_at(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

float f32_at(const unsigned char* p) {
    uint32_t bits = u32_at(p);
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

bool all_finite(const unsigned char* p, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i)
        if (!std::isfinite(f32_at(p + 4 * i)))
            return false;
    return true;
}

}  // namespace

Header read_header(const unsigned char* bytes) {
    Header h;
    h.version = u32_at(bytes + 8);
    h.vertex_count = u32_at(bytes + 12);
    h.index_count = u32_at(bytes + 16);
    h.attribute_count = u32_at(bytes + 20);
    h.target_index_count = u32_at(bytes + 24);
    h.options = u32_at(bytes + 28);
    h.target_error = f32_at(bytes + 32);
    return h;
}

// The first fault found is the one returned, so the order of the checks is part of the expected
// result: a request with a NaN position and a bad index must report the position.
const char* expected_fault(const unsigned char* bytes, size_t length) {
    if (length < 36 || std::memcmp(bytes, "QELTLOD1", 8) != 0)
        return "request header is invalid";
    Header h = read_header(bytes);
    // Widened to 64 bits so that the products in the length check are exact.
    uint64_t v = h.vertex_count, n = h.index_count, a = h.attribute_count, t = h.target_index_count;
    // Written so that a NaN target error fails the comparisons.
    bool limits = h.version == 1 && v >= 3 && v <= 1000000 && n >= 3 && n <= 6000000 && n % 3 == 0 &&
                  a >= 1 && a <= 32 && t >= 3 && t <= n && t % 3 == 0 && (h.options & ~uint32_t(0x41)) == 0 &&
                  h.target_error >= 0.0f && h.target_error <= 1.0f;
    if (!limits)
        return "request limits or simplification settings are invalid";
    // At most 36 + 4 * (3e6 + 32e6 + 32 + 6e6): no overflow in 64 bits.
    if (length != 36 + 4 * (3 * v + v * a + a + n))
        return "request length is not canonical";

    // The length check has proved that everything read from here on is in bounds. With 3 vertices,
    // 1 attribute and 3 indices, positions start at 36, attributes at 72, weights at 84 and
    // indices at 88, ending at 100.
    const unsigned char* p = bytes + 36;
    if (!all_finite(p, 3 * v))
        return "positions must be finite";
    p += 4 * 3 * v;
    if (!all_finite(p, v * a))
        return "attributes must be finite";
    p += 4 * v * a;
    bool positive = false;
    for (uint64_t i = 0; i < a; ++i) {
        float w = f32_at(p + 4 * i);
        // The negated comparison alone would refuse NaN; isfinite is needed for infinity. Negative
        // zero passes.
        if (!std::isfinite(w) || !(w >= 0.0f))
            return "attribute weights must be finite and non-negative";
        positive = positive || w > 0.0f;
    }
    if (!positive)
        return "at least one attribute weight is required";
    p += 4 * a;
    for (uint64_t i = 0; i < n; ++i)
        if (u32_at(p + 4 * i) >= v)
            return "an index exceeds the vertex count";
    return nullptr;
}

std::string diagnostic_line(const char* message) {
    return std::string("qelt-character-lod: ") + message + "\n";
}

void begin_output_capture(Capture& capture, FILE** slot) {
    capture = Capture();
    capture.slot = slot;
    capture.saved = *slot;
    // The stream keeps the addresses of data and size, so the Capture must not be moved or copied
    // until end_capture.
    capture.memory = open_memstream(&capture.data, &capture.size);
    if (!capture.memory)
        fail("open_memstream failed");
    *slot = capture.memory;
}

void begin_input_capture(Capture& capture, FILE** slot, const unsigned char* bytes, size_t length) {
    // fmemopen wants a buffer even for no bytes; nothing is written to it.
    static unsigned char none[1];
    capture = Capture();
    capture.slot = slot;
    capture.saved = *slot;
    capture.memory = fmemopen(length ? const_cast<unsigned char*>(bytes) : none, length, "rb");
    if (!capture.memory)
        fail("fmemopen failed");
    *slot = capture.memory;
}

std::string end_capture(Capture& capture) {
    *capture.slot = capture.saved;
    // Closing flushes the stream and brings data and size up to date, so it must come before they
    // are read. An input capture leaves data null, which gives an empty string.
    std::fclose(capture.memory);
    std::string text(capture.data ? capture.data : "", capture.size);
    std::free(capture.data);
    capture = Capture();
    return text;
}

void fail(const char* what, const std::string& detail) {
    // Straight to descriptor 2: stderr itself may be captured right now.
    dprintf(2, "fuzz invariant broken: %s\n%s\n", what, detail.c_str());
    std::abort();
}

}  // namespace qelt_fuzz

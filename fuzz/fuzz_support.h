// Shared by the fuzz targets: an independent statement of which requests the
// tool must refuse and with which message, stdio capture, and the failure
// report that stops a fuzzing run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace qelt_fuzz {

// The header fields as read from the wire, without any check.
struct Header {
    uint32_t version = 0;
    uint32_t vertex_count = 0;
    uint32_t index_count = 0;
    uint32_t attribute_count = 0;
    uint32_t target_index_count = 0;
    uint32_t options = 0;
    float target_error = 0.0f;
};

// Reads the header fields; bytes must hold at least 36 bytes.
Header read_header(const unsigned char* bytes);

// The message the tool must report for these request bytes, or nullptr when
// it must accept them. Written from the format description, sharing no code
// with the decoder.
const char* expected_fault(const unsigned char* bytes, size_t length);

// The diagnostic line for message: "qelt-character-lod: <message>\n".
std::string diagnostic_line(const char* message);

// Points one of the standard streams (stdin, stdout or stderr, which glibc
// lets a program assign) at memory until end_capture puts it back.
struct Capture {
    FILE** slot = nullptr;
    FILE* saved = nullptr;
    FILE* memory = nullptr;
    char* data = nullptr;
    size_t size = 0;
};

// Output streams: what the code under test writes is kept.
void begin_output_capture(Capture& capture, FILE** slot);
// Input stream: reads come from bytes[0..length).
void begin_input_capture(Capture& capture, FILE** slot, const unsigned char* bytes, size_t length);
// Restores the stream; returns what was written (empty for input).
std::string end_capture(Capture& capture);

// Reports a broken invariant on the real standard error and aborts, so that
// libFuzzer saves the input.
[[noreturn]] void fail(const char* what, const std::string& detail = std::string());

}  // namespace qelt_fuzz

// Stops the run when cond does not hold.
#define FUZZ_CHECK(cond, detail)                          \
    do {                                                  \
        if (!(cond))                                      \
            qelt_fuzz::fail(#cond, (detail));             \
    } while (0)

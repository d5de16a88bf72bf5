#include "tool/driver.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "io/read_stdin.h"
#include "meshopt/simplifier_session.h"
#include "protocol/decode_request.h"
#include "protocol/diagnostics.h"
#include "protocol/update_format.h"
#include "protocol/write_response.h"
#include "simplify/simplify_request.h"
#include "tool/report_failure.h"

namespace qelt {

namespace {

// The request length that a header within the format's limits announces
// (with the vertex flags of a version 2 request); 0 for anything else (too
// short, another magic, counts out of range).
size_t announced_length(const unsigned char* head, size_t length) {
    if (length < kHeaderBytes || std::memcmp(head, kMagic, kMagicBytes) != 0)
        return 0;
    uint32_t version, v, i, a;
    std::memcpy(&version, head + 8, sizeof(version));
    std::memcpy(&v, head + 12, sizeof(v));
    std::memcpy(&i, head + 16, sizeof(i));
    std::memcpy(&a, head + 20, sizeof(a));
    if (v > kMaxVertexCount || i > kMaxIndexCount || a > kMaxAttributeCount)
        return 0;
    size_t flags = version == kUpdateFormatVersion ? vertex_flag_bytes(v) : 0;
    return kHeaderBytes + 4 * (3 * size_t(v) + size_t(v) * a + a + i) + flags;
}

// Reads the header and reserves the input buffer for the length it
// announces, so that reading touches the request's size in fresh pages once
// instead of growing through blocks that add up to about twice that (the
// page faults were most of the tool's cost over the benchmark's floor). A
// hint only: the decoder still checks the header and the length, and a
// reservation that cannot be made is skipped (reading then grows the buffer
// as it always did).
void start_input(std::vector<unsigned char>& input) {
    unsigned char head[kHeaderBytes];
    size_t got = std::fread(head, 1, sizeof(head), stdin);
    size_t expected = announced_length(head, got);
    if (expected > got) {
        try {
            input.reserve(expected);
        } catch (const std::bad_alloc&) {
        }
    }
    input.assign(head, head + got);
}

// The stages of either tool, in order; update chooses the simplifier's
// call and the response.
int run_stages(bool update) {
    // Declared oldest first so that every path out releases them newest
    // first: the simplifier's arrays (with its working memory), then the
    // input bytes.
    std::vector<unsigned char> input;
    SimplifierSession session;

    start_input(input);
    if (!read_stdin(input)) {
        report_failure(kInputUnreadable);
        return kExitFailure;
    }
    LodRequest header;
    bool vertex_flags = false;
    if (update ? !decode_update_request_header(input.data(), input.size(), header, vertex_flags)
               : !decode_request_header(input.data(), input.size(), header))
        return kExitFailure;
    // The payload is decoded straight into the arrays the simplifier reads.
    open_simplifier(session, header.vertex_count, header.index_count, header.attribute_count, vertex_flags);
    RequestArrays arrays = {session.positions, session.attributes, session.attribute_weights, session.indices,
                            session.vertex_lock};
    if (!decode_request_arrays(input.data(), header, arrays))
        return kExitFailure;
    // The request's bytes are all in the session now. Released before the
    // simplifier's working memory grows, they no longer add to the peak
    // (156 MiB of 1,158 at the largest request with options 0x41).
    std::vector<unsigned char>().swap(input);
    SimplifiedIndices result;
    if (update) {
        std::vector<uint32_t> vertices;
        if (!simplify_request_update(header, session, result, vertices))
            return kExitFailure;
        if (!write_update_response(result.indices, result.index_count, result.error, vertices, session.positions,
                                   session.attributes, header.attribute_count))
            return kExitFailure;
        return kExitSuccess;
    }
    if (!simplify_request(header, session, result))
        return kExitFailure;
    if (!write_response(result.indices, result.index_count, result.error))
        return kExitFailure;
    return kExitSuccess;
}

}  // namespace

int run_driver() {
    return run_stages(false);
}

int run_update_driver() {
    return run_stages(true);
}

}  // namespace qelt

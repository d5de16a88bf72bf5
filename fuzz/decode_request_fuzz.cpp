// Fuzzes the request decoder: every input is either refused with exactly
// the message the format calls for, or accepted into a request that meets
// every limit and encodes back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cmath>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "protocol/decode_request.h"
#include "protocol/lod_client.h"

namespace {

// Checks the decoded request against the limits without relying on the decoder, then compares it
// with the input bytes. The counts come first, because the array sizes are judged by them.
void check_accepted(const qelt::LodRequest& r, const unsigned char* data, size_t size) {
    size_t v = r.vertex_count, a = r.attribute_count, n = r.index_count;
    FUZZ_CHECK(v >= 3 && v <= 1000000 && a >= 1 && a <= 32, "counts");
    FUZZ_CHECK(n >= 3 && n <= 6000000 && n % 3 == 0, "index count");
    FUZZ_CHECK(r.target_index_count >= 3 && r.target_index_count <= n && r.target_index_count % 3 == 0, "target");
    // Only bits 0x1 and 0x40 may be set.
    FUZZ_CHECK((r.options & ~uint32_t(0x41)) == 0, "options");
    FUZZ_CHECK(std::isfinite(r.target_error) && r.target_error >= 0.0f && r.target_error <= 1.0f, "target error");
    FUZZ_CHECK(r.positions.size() == 3 * v && r.attributes.size() == v * a && r.attribute_weights.size() == a &&
                   r.indices.size() == n,
               "array sizes");
    for (float x : r.positions)
        FUZZ_CHECK(std::isfinite(x), "position");
    for (float x : r.attributes)
        FUZZ_CHECK(std::isfinite(x), "attribute");
    bool positive = false;
    for (float w : r.attribute_weights) {
        FUZZ_CHECK(std::isfinite(w) && w >= 0.0f, "weight");
        // Zero and negative zero both pass the range test above but do not count as positive, so
        // weights of 0 and -0 fail after the loop.
        positive = positive || w > 0.0f;
    }
    FUZZ_CHECK(positive, "no positive weight");
    for (uint32_t i : r.indices)
        FUZZ_CHECK(i < v, "index");
    // The arrays are copies of the payload, value for value.
    std::vector<unsigned char> again;
    // The size is compared first, so std::equal does not read past data when the encoding is
    // longer.
    qelt::encode_request(r, again);
    FUZZ_CHECK(again.size() == size && std::equal(again.begin(), again.end(), data), "re-encoding differs");
}

}  // namespace

// Called by libFuzzer once per input. The stream is restored before the checks, and the expected
// fault decides which of the two outcomes is demanded.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qelt::LodRequest request;
    qelt_fuzz::Capture err;
    qelt_fuzz::begin_output_capture(err, &stderr);
    bool accepted = qelt::decode_request(data, size, request);
    std::string printed = qelt_fuzz::end_capture(err);

    const char* fault = qelt_fuzz::expected_fault(data, size);
    if (fault) {
        FUZZ_CHECK(!accepted, std::string("accepted, expected: ") + fault);
        // The whole output must match, so an extra line fails as surely as a wrong message.
        FUZZ_CHECK(printed == qelt_fuzz::diagnostic_line(fault), "printed: " + printed + "expected: " + fault);
        return 0;
    }
    FUZZ_CHECK(accepted, "refused a valid request: " + printed);
    // Acceptance must be silent as well.
    FUZZ_CHECK(printed.empty(), "printed on success: " + printed);
    check_accepted(request, data, size);
    return 0;
}

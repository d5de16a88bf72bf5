// The client side: what encode_request lays out is what the tool decodes,
// request_fault agrees with the tool, and decode_response holds a response
// to the tool's promises.
#include <gtest/gtest.h>

#include <limits>

#include "protocol/decode_request.h"
#include "protocol/lod_client.h"
#include "support/meshes.h"

namespace {

// Each edited request goes down both paths: request_fault reads the struct directly, while
// decode_request reads its encoded bytes. The test doesn't say which edits must be refused, only
// that both sides reach the same verdict with the same words.
TEST(Client, RequestFaultAgreesWithTheDecoder) {
    using Edit = void (*)(qelt::LodRequest&);
    // The first edit changes nothing, so the unmodified request is compared too; each of the
    // others alters a single field.
    const Edit edits[] = {
        [](qelt::LodRequest&) {},
        [](qelt::LodRequest& r) { r.options = 0x10; },
        [](qelt::LodRequest& r) { r.target_index_count = r.index_count + 3; },
        [](qelt::LodRequest& r) { r.positions[2] = std::numeric_limits<float>::infinity(); },
        [](qelt::LodRequest& r) { r.attributes[1] = std::numeric_limits<float>::quiet_NaN(); },
        [](qelt::LodRequest& r) { r.attribute_weights = {0.0f, -2.0f}; },
        [](qelt::LodRequest& r) { r.attribute_weights = {0.0f, 0.0f}; },
        [](qelt::LodRequest& r) { r.indices[3] = 1000; },
    };
    for (Edit edit : edits) {
        // Built anew each time, so one edit can't leak into the next case.
        qelt::LodRequest request = qelt_test::grid_request(3, 3, 2);
        edit(request);
        std::vector<unsigned char> bytes = qelt_test::encode(request);
        qelt::LodRequest decoded;
        // The decoder's reason is read from stderr, so the capture encloses that call alone.
        testing::internal::CaptureStderr();
        bool accepted = qelt::decode_request(bytes.data(), bytes.size(), decoded);
        std::string err = testing::internal::GetCapturedStderr();
        const char* fault = qelt::request_fault(request);
        EXPECT_EQ(accepted, fault == nullptr);
        // The tool's line must be the client's fault with the prefix and a newline; an accepted
        // request must print nothing.
        EXPECT_EQ(err, fault ? std::string("qelt-character-lod: ") + fault + "\n" : "");
    }
}

TEST(Client, DecodeResponseChecksWhatTheToolPromises) {
    // Six indices whose highest is 3, so the limits of 4 vertices and 6 indices passed below are
    // the tightest that still accept it.
    std::vector<unsigned char> good = qelt_test::response_bytes(0.25f, {0, 1, 2, 2, 1, 3});
    qelt::LodResponse response;
    ASSERT_EQ(qelt::decode_response(good.data(), good.size(), 4, 6, response), nullptr);
    EXPECT_EQ(response.indices, (std::vector<uint32_t>{0, 1, 2, 2, 1, 3}));
    EXPECT_EQ(response.result_error, 0.25f);

    struct Case {
        std::vector<unsigned char> bytes;
        uint32_t vertex_count, index_count;
        std::string fault;
    };
    std::vector<unsigned char> truncated = good, bad_magic = good, version_2 = good;
    // Drops one byte of the last index while the header still announces six.
    truncated.pop_back();
    bad_magic[0] = 'X';
    // The magic is left intact, so the decoder gets as far as the version.
    version_2[8] = 2;
    const std::string kBounds = "response count or error is out of bounds";
    // Each case pairs bytes and limits with the exact fault expected. The last three isolate one
    // bound each: a negative error with a valid count, no indices, and four indices, which fit
    // under 6 but aren't a multiple of 3.
    const Case bad[] = {
        {truncated, 4, 6, "response length does not match its index count"},
        {std::vector<unsigned char>(good.begin(), good.begin() + 19), 4, 6, "response header is invalid"},
        {bad_magic, 4, 6, "response header is invalid"},
        {version_2, 4, 6, "response version is not supported"},
        {good, 3, 6, "response index exceeds the vertex count"},  // index 3 is not below 3 vertices
        {good, 4, 3, kBounds},                                     // more indices than the request had
        {qelt_test::response_bytes(-1.0f, {0, 1, 2}), 4, 6, kBounds},
        {qelt_test::response_bytes(0.0f, {}), 4, 6, kBounds},
        {qelt_test::response_bytes(0.0f, {0, 1, 2, 3}), 4, 6, kBounds},
    };
    for (const Case& c : bad) {
        const char* fault =
            qelt::decode_response(c.bytes.data(), c.bytes.size(), c.vertex_count, c.index_count, response);
        // A null fault means acceptance; it is replaced by a word because a null pointer can't be
        // compared with a std::string, and a wrongly accepted case then shows up readably.
        EXPECT_EQ(fault ? fault : "accepted", c.fault);
    }
}

}  // namespace

/*
 * Builds LodRequest values and the byte strings to compare or send. The two request functions fill
 * counts and arrays together, because each count has to agree with its array's length. encode()
 * goes through the client's encoder, while response_bytes() writes its layout by hand.
 */
#include "support/meshes.h"

#include <cmath>
#include <cstring>

#include "protocol/lod_client.h"

namespace qelt_test {

// Both cell counts must be at least 1, or fx or fy becomes 0 / 0, which is NaN.
qelt::LodRequest grid_request(uint32_t cells_x, uint32_t cells_y, uint32_t attribute_count) {
    qelt::LodRequest r;
    uint32_t columns = cells_x + 1, rows = cells_y + 1;
    r.vertex_count = columns * rows;
    r.attribute_count = attribute_count;
    for (uint32_t y = 0; y < rows; ++y) {
        for (uint32_t x = 0; x < columns; ++x) {
            float fx = float(x) / float(cells_x), fy = float(y) / float(cells_y);
            float fz = 0.05f * std::sin(7.0f * fx) * std::cos(5.0f * fy);
            r.positions.insert(r.positions.end(), {fx, fy, fz});
            // The attributes of one vertex lie side by side, in the same vertex order as the
            // positions.
            for (uint32_t a = 0; a < attribute_count; ++a)
                r.attributes.push_back(std::sin(float(a + 1) * (fx + 2.0f * fy)));
        }
    }
    r.attribute_weights.assign(attribute_count, 1.0f);
    for (uint32_t y = 0; y < cells_y; ++y) {
        for (uint32_t x = 0; x < cells_x; ++x) {
            uint32_t v = y * columns + x;
            // The two triangles share the diagonal from v + 1 to v + columns and turn the same
            // way. On a grid 2 cells wide, cell 0 gives 0, 1, 3 and 1, 4, 3.
            r.indices.insert(r.indices.end(), {v, v + 1, v + columns, v + 1, v + columns + 1, v + columns});
        }
    }
    r.index_count = static_cast<uint32_t>(r.indices.size());
    r.target_index_count = r.index_count;
    return r;
}

qelt::LodRequest triangle_request() {
    qelt::LodRequest r;
    r.vertex_count = 3;
    r.index_count = 3;
    r.attribute_count = 1;
    r.target_index_count = 3;
    r.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    r.attributes = {0.25f, 0.5f, 0.75f};
    r.attribute_weights = {1.0f};
    r.indices = {0, 1, 2};
    return r;
}

std::vector<unsigned char> encode(const qelt::LodRequest& request) {
    std::vector<unsigned char> bytes;
    qelt::encode_request(request, bytes);
    return bytes;
}

std::vector<unsigned char> response_bytes(float error, const std::vector<uint32_t>& indices) {
    std::vector<unsigned char> bytes(qelt::kMagic, qelt::kMagic + qelt::kMagicBytes);
    auto put = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    uint32_t error_bits;
    std::memcpy(&error_bits, &error, sizeof(error_bits));
    // The order of these calls is the layout. With no indices the result is the magic and 12
    // bytes.
    put(qelt::kFormatVersion);
    put(static_cast<uint32_t>(indices.size()));
    put(error_bits);
    for (uint32_t index : indices)
        put(index);
    return bytes;
}

}  // namespace qelt_test

// qelt-character-lod-update through its binary: the filter's triangles with
// their vertices moved, the same bytes on every run, the simplifier's faults
// caught, and the client's checks on its response. Its failures on bad
// requests are tested with the filter's (tool_failures_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "protocol/lod_client.h"
#include "protocol/update_client.h"
#include "protocol/update_format.h"
#include "tool_support.h"

namespace {

using Bytes = std::vector<unsigned char>;
using qelt_test::run_process;

// The pointer looks into the string and copies nothing, so the string must outlive its use.
const unsigned char* data_of(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

qelt::LodRequest large_request() {
    qelt::LodRequest request = qelt_test::grid_request(320, 320, 4);
    request.attribute_weights = {1.0f, 0.5f, 0.25f, 0.0f};
    // Dividing by 3 and multiplying again rounds down to whole triangles. Here 320 * 320 * 6 =
    // 614400 indices give a target of 61440.
    request.target_index_count = request.index_count / 10 / 3 * 3;
    request.target_error = 0.02f;
    request.options = 0x41;
    return request;
}

// One version 1 request goes to both tools. The filter's answer is the reference for triangles and
// error, and the request's own positions are the reference for movement. The small grid and the
// large one take the same path.
TEST(UpdateTool, GivesTheFiltersTrianglesWithTheirVerticesMovedTheSameOnEveryRun) {
    qelt::LodRequest small = qelt_test::grid_request(12, 9, 2);
    small.target_index_count = small.index_count / 4 / 3 * 3;
    small.target_error = 1.0f;
    for (const qelt::LodRequest& request : {small, large_request()}) {
        SCOPED_TRACE(request.vertex_count);
        Bytes input = qelt_test::encode(request);
        qelt_test::ProcessResult kept = run_process(QELT_TOOL_PATH, input);
        qelt_test::ProcessResult moved = run_process(QELT_UPDATE_TOOL_PATH, input);
        ASSERT_EQ(kept.status, 0) << kept.err;
        ASSERT_EQ(moved.status, 0) << moved.err;
        EXPECT_EQ(moved.err, "");
        qelt::LodResponse filter, update;
        qelt::MovedVertices values;
        ASSERT_EQ(qelt::decode_response(data_of(kept.out), kept.out.size(), request.vertex_count,
                                        request.index_count, filter),
                  nullptr);
        ASSERT_EQ(qelt::decode_update_response(data_of(moved.out), moved.out.size(), request.vertex_count,
                                               request.index_count, request.attribute_count, update, values),
                  nullptr);
        // Indices in both responses number the request's vertices, so the lists can be compared
        // directly although the update tool has moved the points.
        EXPECT_EQ(update.indices, filter.indices);
        EXPECT_EQ(update.result_error, filter.result_error);
        // Guards against a run that removed little, in which case the equalities above would show
        // hardly anything.
        EXPECT_LT(update.indices.size(), request.index_count / 2);
        // Kept vertices stand for the ones collapsed into them: they moved.
        size_t stride = 3 + request.attribute_count, changed = 0;
        // Record i belongs to the vertex numbered vertices[i] and starts with its position; the
        // attributes follow. With 2 attributes the stride is 5, so record 2 starts at float 10.
        // Bytes are compared, so the smallest movement counts.
        for (size_t i = 0; i < values.vertices.size(); ++i)
            changed += std::memcmp(&values.values[i * stride], &request.positions[3 * values.vertices[i]],
                                   3 * sizeof(float)) != 0;
        EXPECT_GT(changed, values.vertices.size() / 4);
        qelt_test::ProcessResult again = run_process(QELT_UPDATE_TOOL_PATH, input);
        EXPECT_TRUE(again.status == 0 && again.out == moved.out) << "a second run gave different bytes";
    }
}

// The simplifier's result is held to the filter's bounds, and a moved value
// that is not finite never reaches the response.
TEST(UpdateTool, SimplifierFaultsAreRejected) {
    qelt::LodRequest request = qelt_test::grid_request(3, 3, 2);
    Bytes input = qelt_test::encode(request);
    struct Case {
        std::vector<std::string> env;
        bool accepted;
    };
    const Case cases[] = {
        {{"QELT_FAKE_RESULT=6 0.25"}, true},
        {{"QELT_FAKE_RESULT=0 0"}, false},
        {{"QELT_FAKE_RESULT=6 nan"}, false},
        {{"QELT_FAKE_RESULT=6 0", "QELT_FAKE_MOVE=nan"}, false},
        {{"QELT_FAKE_RESULT=6 0", "QELT_FAKE_MOVE=inf"}, false},
    };
    for (const Case& c : cases) {
        // The last variable is the one that tells the cases apart, as two of them share their
        // first.
        SCOPED_TRACE(c.env.back());
        qelt_test::ProcessOptions options;
        options.extra_env = c.env;
        qelt_test::ProcessResult result = run_process(QELT_FAKE_UPDATE_TOOL_PATH, input, options);
        if (!c.accepted) {
            EXPECT_REPORTED_BY(result, "qelt-character-lod-update", "simplifier returned an invalid bounded result");
            // A refused run leaves standard output empty, so there is nothing to decode.
            continue;
        }
        EXPECT_EQ(result.status, 0);
        qelt::LodResponse response;
        qelt::MovedVertices moved;
        ASSERT_EQ(qelt::decode_update_response(data_of(result.out), result.out.size(), request.vertex_count,
                                               request.index_count, request.attribute_count, response, moved),
                  nullptr);
        std::vector<uint32_t> used(request.indices.begin(), request.indices.begin() + 6);
        std::sort(used.begin(), used.end());
        used.erase(std::unique(used.begin(), used.end()), used.end());
        EXPECT_EQ(moved.vertices, used);
    }
}

// A grid with a UV island in its middle: the island's triangles take
// copies of their corners, with values of their own, so a closed seam
// runs round it.
qelt::LodRequest island_grid(uint32_t cells) {
    qelt::LodRequest r = qelt_test::grid_request(cells, cells, 2);
    // A quarter of the cells is left on each side. With 8 cells the island covers cells 2 to 5
    // both ways and copies 5 * 5 corners, for 81 + 25 = 106 vertices; with 4 cells it is 25 + 9 =
    // 34.
    uint32_t low = cells / 4, high = cells - cells / 4;
    // UINT32_MAX marks a vertex not copied yet. The table covers only the original vertices, which
    // is enough: each index is visited once, so it is never looked up after it has become a copy.
    std::vector<uint32_t> copy_of(r.vertex_count, UINT32_MAX);
    // With 8 cells a side, t = 60 and t = 63 both fall in cell 10, which is x = 2, y = 1 and so
    // outside the island.
    for (size_t t = 0; t < r.indices.size(); t += 3) {
        // grid_request makes two triangles per cell, cell by cell.
        uint32_t cell = static_cast<uint32_t>(t / 6), x = cell % cells, y = cell / cells;
        if (x < low || x >= high || y < low || y >= high)
            continue;
        for (size_t k = 0; k < 3; ++k) {
            // A reference into the index list, so assigning to it below redirects this corner.
            // Triangles outside the island keep the original vertex.
            uint32_t& v = r.indices[t + k];
            if (copy_of[v] == UINT32_MAX) {
                // The count before the increment is the new vertex's number, and it matches the
                // place where its values are appended. Neighbouring island triangles find the
                // number here and share the copy.
                copy_of[v] = r.vertex_count++;
                // The braces copy the three floats before insert runs, so a reallocation of the
                // same vector cannot pull them away.
                r.positions.insert(r.positions.end(), {r.positions[3 * v], r.positions[3 * v + 1], r.positions[3 * v + 2]});
                // The position is repeated exactly but both attributes differ, which makes the
                // border a seam instead of plain duplicate vertices.
                r.attributes.insert(r.attributes.end(), {r.attributes[2 * v] + 1.0f, r.attributes[2 * v + 1] + 1.0f});
            }
            v = copy_of[v];
        }
    }
    // A single triangle is the lowest target there is, so what stops the simplifier is the seam or
    // the locked vertices and not the requested count.
    r.target_index_count = 3;
    r.target_error = 1.0f;
    r.options = 0x40;
    return r;
}

// Sends the version 2 form, with the flags after the arrays. There must be one flag for each
// vertex, copies included.
qelt_test::ProcessResult run_flagged(const char* tool, const qelt::LodRequest& request,
                                     const std::vector<unsigned char>& flags) {
    Bytes bytes;
    qelt::encode_update_request(request, flags, bytes);
    return run_process(tool, bytes);
}

// Returns a value, so it cannot use ASSERT, and a failed decode lets the test go on. Callers
// therefore assert the exit status first.
qelt::MovedVertices decode_moved(const qelt_test::ProcessResult& result, const qelt::LodRequest& request,
                                 qelt::LodResponse& response) {
    qelt::MovedVertices moved;
    EXPECT_EQ(qelt::decode_update_response(data_of(result.out), result.out.size(), request.vertex_count,
                                           request.index_count, request.attribute_count, response, moved),
              nullptr);
    return moved;
}

// Version 2: the vertex flags and option 0x20 reach the simplifier.
TEST(UpdateTool, VertexFlagsAndSeamCrossingReachTheSimplifier) {
    qelt::LodRequest request = island_grid(8);
    std::vector<unsigned char> free_flags(request.vertex_count, qelt::kVertexFree);
    qelt::LodResponse kept_seam, crossed;
    qelt_test::ProcessResult a = run_flagged(QELT_UPDATE_TOOL_PATH, request, free_flags);
    // The only difference between the two runs, so the gap in their sizes is due to this option.
    request.options |= qelt::kOptionPermissive;
    qelt_test::ProcessResult b = run_flagged(QELT_UPDATE_TOOL_PATH, request, free_flags);
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    decode_moved(a, request, kept_seam);
    decode_moved(b, request, crossed);
    // Kept, the seam round the island holds the level up; crossing, it
    // comes down to the target.
    EXPECT_GT(kept_seam.indices.size(), 3 * crossed.indices.size());

    // Locked corners stay where they were, and in the level.
    std::vector<unsigned char> flags = free_flags;
    // Rows have 9 vertices: 44 = 4 * 9 + 8 is on the right border, and 10 is one step in from the
    // first corner, while the island starts at 2. All are below 81, so they are originals and not
    // copies.
    const uint32_t locked[] = {0, 10, 44, 80};  // corners and borders, off the island
    for (uint32_t v : locked)
        flags[v] = qelt::kVertexLocked;
    qelt::LodResponse response;
    // Seam crossing is still on and the target is still 3, so the locks are tried where the
    // simplifier is most free to remove vertices.
    qelt_test::ProcessResult c = run_flagged(QELT_UPDATE_TOOL_PATH, request, flags);
    ASSERT_EQ(c.status, 0) << c.err;
    qelt::MovedVertices moved = decode_moved(c, request, response);
    size_t stride = 3 + request.attribute_count;
    for (uint32_t v : locked) {
        SCOPED_TRACE(v);
        auto at = std::find(moved.vertices.begin(), moved.vertices.end(), v);
        ASSERT_NE(at, moved.vertices.end());
        // The place in the vertex list is also the record's place in the values.
        size_t i = static_cast<size_t>(at - moved.vertices.begin());
        // Exact bytes, with no tolerance: a locked position must come through without any
        // arithmetic on it.
        EXPECT_EQ(std::memcmp(&moved.values[i * stride], &request.positions[3 * v], 3 * sizeof(float)), 0);
    }
}

// In steps (version 2, option 0x80000000): the level reaches its target
// from moved vertices, and the steps together spend no more than the
// target error.
TEST(UpdateTool, InStepsReachesTheTargetWithinTheTargetError) {
    qelt::LodRequest request = qelt_test::grid_request(24, 24, 2);
    request.options = qelt::kOptionRegularizeLight | qelt::kOptionInSteps;
    std::vector<unsigned char> flags(request.vertex_count, qelt::kVertexFree);
    // The first limit is loose enough for the target of 345 indices (3456 / 10, rounded down to
    // triangles) to decide the result; the second is so tight that the error decides it.
    const float limits[] = {1.0f, 0.01f};
    for (float limit : limits) {
        SCOPED_TRACE(limit);
        request.target_index_count = request.index_count / 10 / 3 * 3;
        request.target_error = limit;
        qelt_test::ProcessResult stepped = run_flagged(QELT_UPDATE_TOOL_PATH, request, flags);
        // Cleared for the comparison run only and set again after it, so that the next limit
        // starts with steps on.
        request.options &= ~qelt::kOptionInSteps;
        qelt_test::ProcessResult once = run_flagged(QELT_UPDATE_TOOL_PATH, request, flags);
        request.options |= qelt::kOptionInSteps;
        ASSERT_EQ(stepped.status, 0) << stepped.err;
        ASSERT_EQ(once.status, 0) << once.err;
        qelt::LodResponse a, b;
        decode_moved(stepped, request, a);
        decode_moved(once, request, b);
        // Without a difference, an ignored option would pass the remaining checks unnoticed.
        EXPECT_NE(a.indices, b.indices) << "the steps made the level a single call makes";
        // Holds for both limits: the error reported is that of all the steps together, not of the
        // last one.
        EXPECT_LE(a.result_error, limit);
        if (limit >= 1.0f)
            EXPECT_LE(a.indices.size(), request.target_index_count);
        else
            EXPECT_GT(a.indices.size(), request.target_index_count) << "the limit should hold this level up";
    }
}

// What version 2 adds is checked as strictly as the rest, by the update
// tool alone: the filter takes version 1 only.
TEST(UpdateTool, VersionTwoRequestsAreChecked) {
    // Flags and the crossing option are both present, so the valid request already uses what
    // version 1 lacks, and each variant below changes it in one respect.
    qelt::LodRequest request = island_grid(4);
    request.options |= qelt::kOptionPermissive;
    std::vector<unsigned char> flags(request.vertex_count, qelt::kVertexProtected);
    Bytes valid;
    qelt::encode_update_request(request, flags, valid);
    // 34 vertices leave 2 over, so padding follows the flags. Without it, the last byte would be a
    // flag, and the 1 written there below would be a legal value.
    ASSERT_NE(request.vertex_count % 4, 0u) << "the fixture should need padding";
    Bytes flag_three = valid, padding = valid, no_flags = valid, version_one = valid, other_option = valid,
          in_steps = valid, steps_in_version_one;
    // The flags are the last block, so counting back by their padded size finds the first one; + 1
    // is the second vertex's.
    flag_three[valid.size() - qelt::vertex_flag_bytes(request.vertex_count) + 1] = 3;
    padding.back() = 1;
    no_flags.resize(valid.size() - qelt::vertex_flag_bytes(request.vertex_count));
    // Cut to the length of a version 1 request and numbered as one, so that option 0x20 is the
    // only thing left to refuse.
    version_one.resize(no_flags.size());
    version_one[8] = 1;
    other_option[28] |= 0x10;
    // Options are a little-endian word at 28, so its top byte is at 31 and 0x80 there sets
    // 0x80000000.
    in_steps[31] |= 0x80;
    steps_in_version_one = in_steps;
    steps_in_version_one.resize(no_flags.size());
    steps_in_version_one[8] = 1;
    // Option 0x20 alone would be refused in version 1, so it is cleared to leave the steps bit as
    // the cause.
    steps_in_version_one[28] &= ~0x20;
    struct Case {
        const char* name;
        const char* tool;
        Bytes input;
        const char* message;  // nullptr: accepted
    };
    const char* kFlags = "vertex flags must be 0, 1 or 2 and padded with zeros";
    const char* kLimits = "request limits or simplification settings are invalid";
    const Case cases[] = {
        {"valid", QELT_UPDATE_TOOL_PATH, valid, nullptr},
        {"a flag of 3", QELT_UPDATE_TOOL_PATH, flag_three, kFlags},
        {"padding not zero", QELT_UPDATE_TOOL_PATH, padding, kFlags},
        {"flags missing", QELT_UPDATE_TOOL_PATH, no_flags, "request length is not canonical"},
        {"0x20 in version 1", QELT_UPDATE_TOOL_PATH, version_one, kLimits},
        {"0x10 in version 2", QELT_UPDATE_TOOL_PATH, other_option, kLimits},
        {"in steps", QELT_UPDATE_TOOL_PATH, in_steps, nullptr},
        {"in steps in version 1", QELT_UPDATE_TOOL_PATH, steps_in_version_one, kLimits},
        {"version 2 to the filter", QELT_TOOL_PATH, valid, kLimits},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qelt_test::ProcessResult result = run_process(c.tool, c.input);
        // The expected program name follows from whether the tool's path contains "update".
        // Accepted cases check only the status.
        if (c.message)
            EXPECT_REPORTED_BY(result, std::strstr(c.tool, "update") ? "qelt-character-lod-update" : "qelt-character-lod",
                               c.message);
        else
            EXPECT_EQ(result.status, 0) << result.err;
    }
    // The client refuses what the tool would.
    flags[2] = 3;
    EXPECT_STREQ(qelt::update_request_fault(request, flags), kFlags);
    // The flag of 3 is still in place, so this also shows that the number of flags is checked
    // before their values.
    flags.pop_back();
    EXPECT_STREQ(qelt::update_request_fault(request, flags), "request length is not canonical");
}

// Copies bytes because a position in the string need not be aligned for a uint32_t. Four bytes
// must exist at that place.
void set_word(std::string& bytes, size_t at, uint32_t value) {
    std::memcpy(&bytes[at], &value, 4);
}

// A real response is damaged in one way at a time and decoded. Starting from the tool's own output
// keeps the rest of each message valid, so the named fault is the one that must be found.
TEST(UpdateClient, ResponsesAreHeldToWhatTheToolPromises) {
    qelt::LodRequest request = qelt_test::grid_request(6, 6, 2);
    request.target_index_count = 24;
    request.target_error = 1.0f;
    qelt_test::ProcessResult result = run_process(QELT_UPDATE_TOOL_PATH, qelt_test::encode(request));
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string valid = result.out;
    // n is the number of indices and k the number of listed vertices; they fix where each block
    // begins.
    uint32_t n, k;
    std::memcpy(&n, &valid[12], 4);
    std::memcpy(&k, &valid[20], 4);
    ASSERT_GE(k, 3u);
    // The blocks follow one another: header, n indices, k vertex numbers, then the values, with 4
    // bytes to each entry.
    size_t indices = qelt::kUpdateResponseHeaderBytes, vertices = indices + 4 * n, values = vertices + 4 * k;
    struct Case {
        const char* name;
        std::string bytes;
        const char* fault;
    };
    std::string magic = valid, filter_magic = valid, longer = valid, counted = valid, order = valid, unused = valid,
                unlisted = valid, nan = valid;
    magic[7] = '1';
    std::memcpy(&filter_magic[0], qelt::kMagic, qelt::kMagicBytes);
    longer.push_back('\0');
    // One more than the 49 vertices of the grid. The length no longer fits either, so the expected
    // fault also shows that the bounds are checked first.
    set_word(counted, 20, static_cast<uint32_t>(request.vertex_count + 1));
    // Exchanges the first two listed vertices; the set stays the same and only the order breaks.
    std::swap_ranges(&order[vertices], &order[vertices + 4], &order[vertices + 4]);
    // A listed vertex moved into a gap of the list: still ascending, unused.
    for (size_t i = 0; i + 1 < k; ++i) {
        uint32_t a, b;
        std::memcpy(&a, &valid[vertices + 4 * i], 4);
        std::memcpy(&b, &valid[vertices + 4 * (i + 1)], 4);
        if (b > a + 1) {
            set_word(unused, vertices + 4 * (i + 1), a + 1);
            break;
        }
    }
    // Without a gap the copy would equal the valid response and the case would test nothing.
    ASSERT_TRUE(unused != valid) << "no gap in the listed vertices";
    uint32_t first_index;
    std::memcpy(&first_index, &valid[indices], 4);
    // 0 becomes 1 and anything else becomes 0, so the index certainly changes and stays within the
    // vertex count.
    set_word(unlisted, indices, first_index == 0 ? 1 : 0);
    float not_a_number = std::numeric_limits<float>::quiet_NaN();
    // The second float of the first record, a position coordinate. The header, counts and lists
    // stay correct, so only the check on values can object.
    std::memcpy(&nan[values + 4], &not_a_number, 4);
    const Case cases[] = {
        {"valid", valid, nullptr},
        {"filter's magic", filter_magic, "response header is invalid"},
        {"other magic", magic, "response header is invalid"},
        {"a byte longer", longer, "response length does not match its counts"},
        {"more vertices than the request", counted, "response count or error is out of bounds"},
        {"vertices out of order", order, "response vertices are not ascending within the vertex count"},
        {"a vertex no index uses", unused, "response vertices are not the ones its indices use"},
        {"an index not listed", unlisted, "response vertices are not the ones its indices use"},
        {"a value not finite", nan, "response values must be finite"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qelt::LodResponse response;
        qelt::MovedVertices moved;
        const char* fault = qelt::decode_update_response(data_of(c.bytes), c.bytes.size(), request.vertex_count,
                                                         request.index_count, request.attribute_count, response,
                                                         moved);
        // EXPECT_STREQ takes null pointers and matches null only with null, so the valid case
        // needs no branch of its own.
        EXPECT_STREQ(fault, c.fault);
    }
}

}  // namespace

// One simplification whose arrays live where the simplifier reads them: in
// plain heap blocks for the native library, in a fresh module instance's
// linear memory for the translated one. The caller writes the inputs in
// place, so the request's arrays are never copied on their way in, and
// reads the result where the simplifier wrote it.
#pragma once

#include <cstddef>

namespace qelt {

struct SimplifierSession;

// Releases everything open_simplifier placed; does nothing the second time.
void close_simplifier(SimplifierSession& session);

struct SimplifierSession {
    // Set by open_simplifier, for the caller to fill.
    float* positions = nullptr;          // 3 per vertex
    float* attributes = nullptr;         // attribute_count per vertex, vertex-major
    float* attribute_weights = nullptr;  // attribute_count
    unsigned int* indices = nullptr;     // index_count
    unsigned char* vertex_lock = nullptr;  // vertex_count, when opened with one
    // Set by run_simplifier: the simplified triangle list.
    const unsigned int* destination = nullptr;

    size_t vertex_count = 0;
    size_t index_count = 0;
    size_t attribute_count = 0;
    void* backend = nullptr;  // the backend's own record

    SimplifierSession() = default;
    SimplifierSession(const SimplifierSession&) = delete;
    SimplifierSession& operator=(const SimplifierSession&) = delete;
    ~SimplifierSession() { close_simplifier(*this); }
};

// Places the arrays of one call with these counts (at most 32 attributes),
// with a per-vertex lock array when with_vertex_lock (read by
// run_simplifier_update only). Throws std::bad_alloc when they cannot be
// placed.
void open_simplifier(SimplifierSession& session, size_t vertex_count, size_t index_count,
                     size_t attribute_count, bool with_vertex_lock = false);

// meshopt_simplifyWithAttributes on the session's arrays (packed, no vertex
// lock), once per session. Returns the library's result count and sets
// *result_error; destination then points at the result, and the input
// pointers may have moved. Throws std::bad_alloc when the simplifier runs
// out of memory.
size_t run_simplifier(SimplifierSession& session, size_t target_index_count, float target_error,
                      unsigned int options, float* result_error);

// meshopt_simplifyWithUpdate on the first index_count of the session's
// indices (and its lock array, when it has one), in place: the result is
// the first (returned) count of indices, and the positions and attributes
// of the vertices it uses are moved; other vertices' values are left
// undefined. destination then points at the result (the indices), and the
// pointers may have moved. Instead of run_simplifier; again on its own
// result to simplify further from the moved vertices. Throws
// std::bad_alloc when the simplifier runs out of memory.
size_t run_simplifier_update(SimplifierSession& session, size_t index_count, size_t target_index_count,
                             float target_error, unsigned int options, float* result_error);

}  // namespace qelt

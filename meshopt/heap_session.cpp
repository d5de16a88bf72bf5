// The simplifier session over plain heap arrays, for a library that reads
// the caller's memory: native meshoptimizer, or a stand-in linked in its
// place.
#include "simplifier_session.h"

#include <memory>

#include "qelt_meshopt.h"
#include "session_fields.h"

namespace qelt {

namespace {

// Left uninitialised: the caller writes every input, the library the result.
struct HeapArrays {
    std::unique_ptr<float[]> positions;
    std::unique_ptr<float[]> attributes;
    std::unique_ptr<float[]> attribute_weights;
    std::unique_ptr<unsigned int[]> indices;
    std::unique_ptr<unsigned int[]> destination;
    // Stays null unless the session is opened with a vertex lock.
    std::unique_ptr<unsigned char[]> vertex_lock;
};

}  // namespace

// Since opening closes first, session.backend must be null or hold the arrays of an earlier open
// on entry.
void open_simplifier(SimplifierSession& session, size_t vertex_count, size_t index_count,
                     size_t attribute_count, bool with_vertex_lock) {
    close_simplifier(session);
    // Owned locally until every allocation has succeeded, so a throwing new frees the arrays made
    // so far.
    std::unique_ptr<HeapArrays> arrays(new HeapArrays);
    arrays->positions.reset(new float[3 * vertex_count]);
    // Attributes are interleaved per vertex: 100 vertices with 2 attributes take 200 floats,
    // vertex v starting at 2 * v.
    arrays->attributes.reset(new float[attribute_count * vertex_count]);
    arrays->attribute_weights.reset(new float[attribute_count]);
    arrays->indices.reset(new unsigned int[index_count]);
    // As long as the input, because simplification may remove nothing.
    arrays->destination.reset(new unsigned int[index_count]);
    if (with_vertex_lock)
        arrays->vertex_lock.reset(new unsigned char[vertex_count]);

    point_session(session, arrays->positions.get(), arrays->attributes.get(), arrays->attribute_weights.get(),
                  arrays->indices.get(), nullptr, arrays->vertex_lock.get());
    // Ownership passes to the session here; close_simplifier deletes the arrays.
    attach_backend(session, arrays.release(), vertex_count, index_count, attribute_count);
}

size_t run_simplifier(SimplifierSession& session, size_t target_index_count, float target_error,
                      unsigned int options, float* result_error) {
    HeapArrays* arrays = static_cast<HeapArrays*>(session.backend);
    // Strides are in bytes: 12 for packed positions, 8 for 2 attributes. The count returned is of
    // indices, not triangles.
    size_t count = meshopt_simplifyWithAttributes(
        arrays->destination.get(), session.indices, session.index_count, session.positions,
        session.vertex_count, 3 * sizeof(float), session.attributes, session.attribute_count * sizeof(float),
        session.attribute_weights, session.attribute_count, nullptr, target_index_count, target_error, options,
        result_error);
    // Only the first count entries hold the result; the rest of the array is not meaningful.
    session.destination = arrays->destination.get();
    return count;
}

void close_simplifier(SimplifierSession& session) {
    // Deleting null does nothing, so a session with no backend can be closed too.
    delete static_cast<HeapArrays*>(session.backend);
    clear_session(session);
}

}  // namespace qelt

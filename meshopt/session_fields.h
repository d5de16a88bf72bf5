// How both backends fill in and clear the caller's view of a session
// (simplifier_session.h); internal to meshopt/.
#pragma once

#include <cstddef>

#include "simplifier_session.h"

namespace qelt {

// Points the session at its arrays; destination is null until a run.
inline void point_session(SimplifierSession& session, float* positions, float* attributes, float* attribute_weights,
                          unsigned int* indices, const unsigned int* destination,
                          unsigned char* vertex_lock = nullptr) {
    session.vertex_lock = vertex_lock;
    session.positions = positions;
    session.attributes = attributes;
    session.attribute_weights = attribute_weights;
    session.indices = indices;
    session.destination = destination;
}

// Hands the session its backend record and the counts it was opened with.
inline void attach_backend(SimplifierSession& session, void* backend, size_t vertex_count, size_t index_count,
                           size_t attribute_count) {
    session.backend = backend;
    session.vertex_count = vertex_count;
    session.index_count = index_count;
    session.attribute_count = attribute_count;
}

// The state of a closed session, once its backend record is released.
inline void clear_session(SimplifierSession& session) {
    point_session(session, nullptr, nullptr, nullptr, nullptr, nullptr);
    attach_backend(session, nullptr, 0, 0, 0);
}

}  // namespace qelt

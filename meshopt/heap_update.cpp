// meshopt_simplifyWithUpdate over the heap session's arrays (native
// meshoptimizer). A file of its own, so that a stand-in library for the
// filter's tests need not provide it.
#include "simplifier_session.h"

#include "qelt_meshopt.h"

namespace qelt {

size_t run_simplifier_update(SimplifierSession& session, size_t index_count, size_t target_index_count,
                             float target_error, unsigned int options, float* result_error) {
    if (index_count > session.index_count)
        index_count = session.index_count;
    if (target_index_count > index_count)
        target_index_count = index_count;
    size_t count = meshopt_simplifyWithUpdate(session.indices, index_count, session.positions,
                                              session.vertex_count, 3 * sizeof(float), session.attributes,
                                              session.attribute_count * sizeof(float), session.attribute_weights,
                                              session.attribute_count, session.vertex_lock, target_index_count, target_error,
                                              options, result_error);
    session.destination = session.indices;
    return count;
}

}  // namespace qelt

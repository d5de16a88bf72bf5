#include "tool/driver.h"

#include <vector>

#include "io/read_stdin.h"
#include "meshopt/simplifier_session.h"
#include "protocol/decode_request.h"
#include "protocol/write_response.h"
#include "simplify/simplify_request.h"
#include "tool/report_failure.h"

namespace qelt {

int run_driver() {
    // Declared oldest first so that every path out releases them newest
    // first: the simplifier's arrays (with its working memory), then the
    // input bytes.
    std::vector<unsigned char> input;
    SimplifierSession session;

    if (!read_stdin(input)) {
        report_failure("input exceeds 256 MiB or could not be read");
        return kExitFailure;
    }
    LodRequest header;
    if (!decode_request_header(input.data(), input.size(), header))
        return kExitFailure;
    // The payload is decoded straight into the arrays the simplifier reads.
    open_simplifier(session, header.vertex_count, header.index_count, header.attribute_count);
    RequestArrays arrays = {session.positions, session.attributes, session.attribute_weights, session.indices};
    if (!decode_request_arrays(input.data(), header, arrays))
        return kExitFailure;
    SimplifiedIndices result;
    if (!simplify_request(header, session, result))
        return kExitFailure;
    if (!write_response(result.indices, result.index_count, result.error))
        return kExitFailure;
    return kExitSuccess;
}

}  // namespace qelt

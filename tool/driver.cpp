#include "tool/driver.h"

#include <vector>

#include "io/read_stdin.h"
#include "protocol/decode_request.h"
#include "protocol/write_response.h"
#include "simplify/simplify_request.h"
#include "tool/report_failure.h"

namespace qelt {

int run_tool() {
    // Declared oldest first so that every path out releases them newest
    // first: destination, the request's arrays, then the input bytes.
    std::vector<unsigned char> input;
    LodRequest request;
    LodOutcome outcome;

    if (!read_stdin(input)) {
        report_failure("input exceeds 256 MiB or could not be read");
        return kExitFailure;
    }
    if (!decode_request(input.data(), input.size(), request))
        return kExitFailure;
    if (!simplify_request(request, outcome))
        return kExitFailure;
    if (!write_response(outcome))
        return kExitFailure;
    return kExitSuccess;
}

}  // namespace qelt

/*
 * Turns a line from a tool's stderr back into the message constant it carries, trying both
 * prefixes; the rest must match a message in full, and the result never points into line.
 */
#include "protocol/diagnostics.h"

namespace qelt {

const char* tool_diagnostic(const std::string& line) {
    static const char* const kAll[] = {
        kInputUnreadable,    kHeaderInvalid,      kLimitsInvalid, kSizeOverflow,    kLengthNotCanonical,
        kPositionsNotFinite, kAttributesNotFinite, kWeightsInvalid, kNoWeight,       kIndexOutOfRange,
        kVertexFlagsInvalid, kInvalidResult,      kWriteFailed,
    };
    for (const std::string prefix : {kDiagnosticPrefix, kUpdateDiagnosticPrefix}) {
        // A line shorter than the prefix fails here too, which keeps the offset below within line.
        if (line.compare(0, prefix.size(), prefix) != 0)
            continue;
        for (const char* message : kAll)
            if (line.compare(prefix.size(), std::string::npos, message) == 0)
                return message;
    }
    return nullptr;
}

}  // namespace qelt

// The one-line messages qelt-character-lod prints, each after
// "qelt-character-lod: ", in the order its checks run (qelt-character-lod-update
// prints the same after its own name). The tools print them and their
// clients tell failures apart by them, so all take them from here.
#pragma once

#include <string>

namespace qelt {

inline constexpr char kInputUnreadable[] = "input exceeds 256 MiB or could not be read";
inline constexpr char kHeaderInvalid[] = "request header is invalid";
inline constexpr char kLimitsInvalid[] = "request limits or simplification settings are invalid";
inline constexpr char kSizeOverflow[] = "request size overflows the host address space";
inline constexpr char kLengthNotCanonical[] = "request length is not canonical";
inline constexpr char kPositionsNotFinite[] = "positions must be finite";
inline constexpr char kAttributesNotFinite[] = "attributes must be finite";
inline constexpr char kWeightsInvalid[] = "attribute weights must be finite and non-negative";
inline constexpr char kNoWeight[] = "at least one attribute weight is required";
inline constexpr char kIndexOutOfRange[] = "an index exceeds the vertex count";
// qelt-character-lod-update's version 2 requests only (update_format.h).
inline constexpr char kVertexFlagsInvalid[] = "vertex flags must be 0, 1 or 2 and padded with zeros";
inline constexpr char kInvalidResult[] = "simplifier returned an invalid bounded result";
inline constexpr char kWriteFailed[] = "result could not be written";

inline constexpr char kDiagnosticPrefix[] = "qelt-character-lod: ";
inline constexpr char kUpdateDiagnosticPrefix[] = "qelt-character-lod-update: ";

// Which message line is: one of the constants above (the same pointer),
// when line is either tool's prefix and that message exactly; nullptr
// otherwise.
const char* tool_diagnostic(const std::string& line);

}  // namespace qelt

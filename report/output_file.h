// Writing the report's outputs whole or not at all: each goes to a fresh
// temporary file beside its final name (mkstemp: never through a planted
// link) and is renamed over it when complete.
#pragma once

#include <string>

namespace qelt_report {

// Creates an empty temporary file beside path, its name ending in suffix.
// Returns an empty string, or the fault.
std::string make_temporary(const std::string& path, const std::string& suffix, std::string& temporary);

// Writes bytes to path through a temporary file. Returns an empty string,
// or the fault; nothing is left behind on failure.
std::string write_atomically(const std::string& path, const std::string& bytes);

// Renames temporary over path, with the mode a plain create would give.
// Removes temporary on failure. Returns an empty string, or the fault.
std::string commit_temporary(const std::string& temporary, const std::string& path);

}  // namespace qelt_report

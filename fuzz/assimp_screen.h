// assimp as the front end meets it: in a child process, held to the
// reader's memory cap and a timeout. assimp is a system library, built
// without our sanitizers, and crashes on some hostile files; the front end
// contains that (mesh/read/scene_input.h), so the scene fuzz target first
// lets assimp alone import the files in a child, and only an input assimp
// survives goes on to our code in the fuzzer's own process, where any
// crash is ours.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qelt_fuzz {

enum class AssimpOutcome { kSurvived, kCrashed, kOutOfMemory, kTimedOut };

// Imports each file with the reader's settings, in a child process killed
// past rss_limit_mb resident or timeout_seconds.
AssimpOutcome screen_assimp(const std::vector<std::string>& paths, size_t rss_limit_mb, unsigned timeout_seconds);

// Keeps an input assimp did not survive in the folder named by the
// environment's QELT_FUZZ_CONTAINED, if set, as "<outcome>-<hash>", and
// says so on standard error (every input over the memory cap; the first
// few others).
void keep_contained(AssimpOutcome outcome, const unsigned char* data, size_t size);

}  // namespace qelt_fuzz

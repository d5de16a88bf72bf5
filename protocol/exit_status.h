// The exit status that qelt-character-lod and qelt-lod-mesh share beyond 0
// and 2, and that a client of the tool reads.
#pragma once

namespace qelt {

// Not a status of the tool's checks: the run could not get the memory it
// needed (the heap, or the simplifier's own working memory). No message.
constexpr int kExitOutOfMemory = 3;

}  // namespace qelt

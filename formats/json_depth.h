// A guard run before the JSON parser: tinygltf's parser recurses once per
// nesting level, so a few kilobytes of brackets would exhaust the stack.
#pragma once

#include <cstddef>

namespace qelt_mesh {

// Deeper than any glTF file needs; its extras are the only open-ended part.
constexpr size_t kMaxJsonDepth = 128;

// Whether arrays and objects in text nest deeper than max_depth. One pass;
// brackets inside strings (escapes included) do not count. Malformed text
// is left to the parser.
bool json_too_deep(const char* text, size_t size, size_t max_depth);


}  // namespace qelt_mesh

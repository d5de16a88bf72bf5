// What a glTF file may make this program build, counted before it is
// built: the parsed form of its JSON, checked on the text before parsing,
// and the parts its triangle primitives make, checked on the declared
// counts before any accessor is read. A file of a few megabytes can
// otherwise ask for gigabytes: a million materials, deeply nested extras,
// two hundred meshes sharing one large accessor, thousands of morph
// targets on one.
#pragma once

#include <cstddef>
#include <string>

#include <tiny_gltf.h>

namespace qelt_mesh {

// What the parsed JSON (the parser's tree, then tinygltf's model) and the
// parts built from it may take, each. The model is held up to three times
// (as read, with its images made portable, as the level file's), so a
// file at the JSON limit peaks near 1 GiB (190,000 materials: estimated
// 470 MiB, 1.3 GB measured), hence the lower limit.
constexpr size_t kMaxParsedJsonBytes = size_t(256) << 20;
constexpr size_t kMaxBuiltPartBytes = size_t(1) << 30;

// An estimate of the bytes json[0, size) takes once parsed into a
// tinygltf model: each value at the size of tinygltf's generic value (what
// extras and extensions become), and each element of an array tinygltf
// makes a record of (materials, nodes, primitives, ...) at that record's
// size.
size_t parsed_json_bytes(const char* json, size_t size);

// Refuses a model whose triangle primitives would take more than
// kMaxBuiltPartBytes as parts: every primitive at its POSITION's declared
// count, with every attribute and morph target it draws, however many of
// them share one accessor. Returns an empty string, or the fault.
std::string check_built_size(const tinygltf::Model& model);

}  // namespace qelt_mesh

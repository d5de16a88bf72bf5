// Inputs of the formats that are not OBJ or glTF: qelt-scene-read reads
// the file in a child process of its own, held to a memory cap and the
// run's timeout, so that a file that would take the reader down, or past
// its means, fails that input alone; the .glb it writes is then read and
// checked as any glTF input is.
#pragma once

#include <string>
#include <vector>

#include "files/file_access.h"
#include "mesh/mesh_file.h"

namespace qelt_mesh {

// What the reader may take: more than a character at every limit needs
// (a million vertices with their skin, morph targets and animations).
constexpr size_t kSceneReaderMemoryBytes = size_t(4) << 30;

// Runs reader on file.path with the policy's allowed folders, and fills
// file's model and glTF layout from what it writes; its notes are added to
// notes. Returns an empty string, or the fault.
std::string read_scene_input(const std::string& reader, unsigned timeout_seconds,
                             const std::vector<std::string>& allow_outside, MeshFile& file,
                             std::vector<std::string>& notes);

}  // namespace qelt_mesh

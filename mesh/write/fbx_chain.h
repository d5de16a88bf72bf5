// The FBX chain of an FBX input: beside the one glTF file of every level,
// NAME_lods.fbx, for Unity and Unreal, written by Blender from that file
// (fbx_export/lods_to_fbx.py, run headless as a child process in a private
// folder, held to the run's timeout and a memory cap). Blender is optional:
// without it the input is written without the chain, and a note says so.
#pragma once

#include <string>

#include "mesh/mesh_formats.h"

namespace qelt_mesh {

// Whether an input of format whose levels go into one glTF file (one_file)
// gets an FBX chain when Blender is found: FBX inputs.
bool wants_fbx_chain(MeshFormat format, bool one_file);

// The chain's path beside the one glTF file's ("out/hero_lods.glb" gives
// "out/hero_lods.fbx").
std::string fbx_chain_path(const std::string& lod_file_path);

// The Blender to run: given (--blender) when it names an executable file,
// or a name looked up on PATH; with nothing given, "blender" on PATH.
// Empty when there is none.
std::string find_blender(const std::string& given);

// The summary's note for an input whose chain is not written because
// find_blender(given) found nothing.
std::string blender_missing_note(const std::string& given);

// Runs blender on lod_file, the bytes of the one .glb file, and gives the
// chain's bytes, with stamp held in it, in fbx. output_path is where the
// chain will go, for messages. Returns an empty string, or the fault: one
// line, the last Blender gave when it failed.
std::string make_fbx_chain(const std::string& blender, const std::string& lod_file, const std::string& output_path,
                           const std::string& stamp, unsigned timeout_seconds, std::string& fbx);

}  // namespace qelt_mesh

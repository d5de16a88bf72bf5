// The inputs of a run: files as given, and the mesh files found in the
// folders given, each with the folder its outputs go to.
#pragma once

#include <string>
#include <vector>

#include "mesh/mesh_formats.h"
#include "mesh/stage_types.h"

namespace qelt_mesh {

// Expands args into inputs. A folder is scanned for files of every format
// the front end reads (any case), in name order, through its subfolders;
// symbolic links in it are not followed, so the scan stays inside. This
// program's own outputs are left out: output_dir is not entered, and
// NAME_lodK.EXT and NAME_lods.EXT beside a source NAME whose levels end in
// EXT are skipped, and so are IQM files of animations only (read with the
// model beside them). Returns an empty string, or the fault.
std::string list_inputs(const std::vector<std::string>& args, const std::string& output_dir,
                        std::vector<InputItem>& items);

}  // namespace qelt_mesh

// The 124-byte header of an IQM file (version 2, little-endian): the count
// and offset of each of its sections. The reader parses the whole file
// from it; the front end's folder scan reads only the header, to leave out
// the files that hold animations only (they belong to a model beside them,
// which takes them all).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qelt_scene {

constexpr size_t kIqmHeaderBytes = 124;

struct IqmHeader {
    uint32_t version = 0, filesize = 0, flags = 0;
    uint32_t num_text = 0, ofs_text = 0;
    uint32_t num_meshes = 0, ofs_meshes = 0;
    uint32_t num_vertexarrays = 0, num_vertexes = 0, ofs_vertexarrays = 0;
    uint32_t num_triangles = 0, ofs_triangles = 0, ofs_adjacency = 0;
    uint32_t num_joints = 0, ofs_joints = 0;
    uint32_t num_poses = 0, ofs_poses = 0;
    uint32_t num_anims = 0, ofs_anims = 0;
    uint32_t num_frames = 0, num_framechannels = 0, ofs_frames = 0, ofs_bounds = 0;
    uint32_t num_comment = 0, ofs_comment = 0;
    uint32_t num_extensions = 0, ofs_extensions = 0;
};

// A little-endian 32-bit word.
uint32_t iqm_u32(const unsigned char* bytes);

// Reads the header from the file's first bytes. Returns an empty string,
// or the fault: "it is not an IQM file", "it is IQM version N, not 2".
std::string parse_iqm_header(const unsigned char* bytes, size_t size, IqmHeader& header);

// Whether a file of this header holds animations and nothing to draw.
bool iqm_animations_only(const IqmHeader& header);

// Whether the file at path is an IQM file of animations only, from at most
// its header (a link is not followed; any fault reads as false).
bool is_iqm_animation_file(const std::string& path);

// The names of the IQM files of animations only in the folder of the file
// at path, sorted, itself and links left out: the animations a model there
// may take (only their headers are read here).
std::vector<std::string> iqm_animation_files_beside(const std::string& path);

}  // namespace qelt_scene

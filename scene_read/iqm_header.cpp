/*
 * Decodes the fixed header at the front of an IQM file and uses it to pick out files that carry
 * animations but no meshes. The folder scan filters directory entries by kind and name, then opens
 * each one left and passes its first bytes through the same parser. Nothing is shared between
 * calls, and offsets and counts are stored without being checked against the file's size.
 */
#include "scene_read/iqm_header.h"

#include "mesh/mesh_formats.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

namespace qelt_scene {

uint32_t iqm_u32(const unsigned char* bytes) {
    // Each byte is widened before its shift, since a byte of 0x80 or more shifted by 24 would
    // overflow a signed int.
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

std::string parse_iqm_header(const unsigned char* bytes, size_t size, IqmHeader& header) {
    // The 16 bytes compared are 15 letters and the literal's closing NUL.
    if (size < kIqmHeaderBytes || std::memcmp(bytes, "INTERQUAKEMODEL", 16) != 0)
        return "it is not an IQM file";
    // The order here is the file's layout: entry i is read from byte 16 + 4 * i, so num_meshes, at
    // index 5, comes from byte 36.
    uint32_t* fields[] = {
        &header.version,        &header.filesize,         &header.flags,         &header.num_text,
        &header.ofs_text,       &header.num_meshes,       &header.ofs_meshes,    &header.num_vertexarrays,
        &header.num_vertexes,   &header.ofs_vertexarrays, &header.num_triangles, &header.ofs_triangles,
        &header.ofs_adjacency,  &header.num_joints,       &header.ofs_joints,    &header.num_poses,
        &header.ofs_poses,      &header.num_anims,        &header.ofs_anims,     &header.num_frames,
        &header.num_framechannels, &header.ofs_frames,    &header.ofs_bounds,    &header.num_comment,
        &header.ofs_comment,    &header.num_extensions,   &header.ofs_extensions,
    };
    static_assert(sizeof(fields) / sizeof(fields[0]) * 4 + 16 == kIqmHeaderBytes, "27 words after the magic");
    for (size_t i = 0; i < sizeof(fields) / sizeof(fields[0]); ++i)
        *fields[i] = iqm_u32(bytes + 16 + 4 * i);
    if (header.version != 2)
        return "it is IQM version " + std::to_string(header.version) + ", not 2";
    return "";
}

bool iqm_animations_only(const IqmHeader& header) {
    return header.num_meshes == 0 && header.num_anims > 0;
}

bool is_iqm_animation_file(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer.
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    unsigned char bytes[kIqmHeaderBytes];
    size_t got = 0;
    // read may return fewer bytes than asked; a file that ends early leaves got below 124, which
    // the parser rejects.
    while (got < sizeof(bytes)) {
        ssize_t n = read(fd, bytes + got, sizeof(bytes) - got);
        if (n <= 0)
            break;
        got += size_t(n);
    }
    close(fd);
    IqmHeader header;
    return parse_iqm_header(bytes, got, header).empty() && iqm_animations_only(header);
}

std::vector<std::string> iqm_animation_files_beside(const std::string& path) {
    namespace fs = std::filesystem;
    fs::path input(path);
    fs::path folder = input.has_parent_path() ? input.parent_path() : fs::path(".");
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        std::error_code kind_error;
        std::string name = entry->path().filename().string();
        // is_regular_file follows links, so is_symlink has to be asked as well.
        if (entry->is_symlink(kind_error) || !entry->is_regular_file(kind_error) ||
            qelt_mesh::format_of(name) != qelt_mesh::MeshFormat::kIqm || name == input.filename().string())
            continue;
        if (is_iqm_animation_file(entry->path().string()))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace qelt_scene

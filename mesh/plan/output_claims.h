// Which file of the run writes where, so that no two outputs cross and no
// output replaces an input. The levels, the pictures and the JSON summary
// are known from the plan; the files brought beside the levels (material
// libraries, textures, images) only once each input is read, so each input
// claims those as it writes them, several inputs at once.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "mesh/stage_types.h"

namespace qelt_mesh {

// A file as the filesystem knows it, whatever name reaches it.
struct FileId {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const FileId& o) const { return device == o.device && inode == o.inode; }
};

// The file path names (links followed). Returns false when there is none.
bool file_id(const std::string& path, FileId& id);

// "" when path names nothing, or a regular file or a link (which writing
// replaces, never follows); otherwise the fault that refuses it as an
// output: a FIFO there would block the open, a device would be written.
std::string output_kind_fault(const std::string& path);

class OutputClaims {
public:
    // Notes every input and every output the plans and options name, and
    // drops from each plan's stale levels any file of the run. Returns an
    // empty string, or the fault that stops the run: an output that is an
    // input, the run's own files on one of its levels or on a file an input
    // names.
    std::string start(const Options& options, std::vector<InputPlan>& plans);

    // Claims path for a copy of bytes made for input, which refers to the
    // files sources. Returns an empty string, or the fault that fails the
    // input: path is a level of the run, an input, one of sources, not a
    // regular file, or another input's copy with other bytes (which then
    // fails too: see conflicts). shared tells that another input of the
    // run writes the same bytes there.
    std::string claim_copy(size_t input, const std::string& path, const std::string& bytes,
                           const std::vector<std::string>& sources, bool& shared);

    // The inputs that claimed a copy another input then claimed with other
    // bytes, and the fault for each.
    std::vector<std::pair<size_t, std::string>> conflicts();

private:
    struct Claim {
        size_t input = 0;
        bool level = false;  // a level or the run's own file, not a copy
        uint64_t hash = 0;   // of a copy's bytes
    };
    std::mutex mutex_;
    std::vector<std::string> inputs_;  // as the plans name them
    std::vector<FileId> input_ids_;
    std::map<std::string, Claim> claims_;
    std::vector<std::pair<size_t, std::string>> conflicts_;
};

}  // namespace qelt_mesh

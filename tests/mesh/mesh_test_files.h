// Scratch directories, files and runs of qelt-lod-mesh for the front end's
// tests.
#pragma once

#include <string>
#include <vector>

#include "support/run_process.h"

namespace qelt_mesh_test {

// A fresh directory under /tmp, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void write_file(const std::string& path, const std::string& bytes);
std::string read_file_bytes(const std::string& path);

// Writes an executable shell script dir/name with body; returns its path.
std::string write_script(const TempDir& dir, const std::string& name, const std::string& body);

// Names of the entries in directory, sorted; empty when it does not exist.
std::vector<std::string> list_dir(const std::string& directory);

// Runs qelt-lod-mesh with args and no input.
qelt_test::ProcessResult run_lod_mesh(const std::vector<std::string>& args,
                                      const qelt_test::ProcessOptions& base = {});

// The lines of text, without their newlines.
std::vector<std::string> lines_of(const std::string& text);

// Paths of the programs, set by the build.
std::string lod_mesh_path();
std::string tool_path();
std::string fake_tool_path();
std::string update_tool_path();
std::string fake_update_tool_path();
std::string pirate_path();

}  // namespace qelt_mesh_test

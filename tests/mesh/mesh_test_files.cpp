/*
 * Gives a test its own directory, fills it with inputs and scripts, runs the program and takes the
 * results apart. A directory that cannot be made or a failed write is reported as a test failure
 * without throwing, so the test body goes on. A file that cannot be opened reads as empty text.
 */
#include "mesh_test_files.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <algorithm>

#include <gtest/gtest.h>

namespace qelt_mesh_test {

TempDir::TempDir() {
    // mkdtemp replaces the X's in place, so this must be a writable array. The result points into
    // it and is copied to path_ before it goes away.
    char pattern[] = "/tmp/qelt-lod-mesh-test-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made)
        ADD_FAILURE() << "cannot make a scratch directory";
    path_ = made ? made : "/nonexistent";
}

TempDir::~TempDir() {
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code error;
    std::filesystem::remove_all(path_, error);
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    if (!out)
        ADD_FAILURE() << "cannot write " << path;
}

std::string read_file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

std::string write_script(const TempDir& dir, const std::string& name, const std::string& body) {
    std::string path = dir.file(name);
    write_file(path, "#!/bin/sh\n" + body);
    // A newly written file is not executable, so the mode is set afterwards.
    chmod(path.c_str(), 0755);
    return path;
}

std::vector<std::string> list_dir(const std::string& directory) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(directory, error))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order, and tests compare the whole list.
    std::sort(names.begin(), names.end());
    return names;
}

qelt_test::ProcessResult run_lod_mesh(const std::vector<std::string>& args, const qelt_test::ProcessOptions& base) {
    // Any args in base are replaced, not extended.
    qelt_test::ProcessOptions options = base;
    options.args = args;
    return qelt_test::run_process(lod_mesh_path(), nullptr, 0, options);
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    // A final newline adds no empty line, but blank lines in between are kept.
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

std::string lod_mesh_path() {
    return QELT_LOD_MESH_PATH;
}
std::string tool_path() {
    return QELT_TOOL_PATH;
}
std::string fake_tool_path() {
    return QELT_FAKE_TOOL_PATH;
}
std::string update_tool_path() {
    return QELT_UPDATE_TOOL_PATH;
}
std::string fake_update_tool_path() {
    return QELT_FAKE_UPDATE_TOOL_PATH;
}
std::string pirate_path() {
    return QELT_PIRATE_OBJ;
}

}  // namespace qelt_mesh_test

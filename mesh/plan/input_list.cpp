#include "mesh/plan/input_list.h"

#include "files/paths.h"
#include "mesh/mesh_formats.h"
#include "scene_read/iqm_header.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include <cctype>

namespace qelt_mesh {

namespace {

namespace fs = std::filesystem;

// Whether path is named as this program names a level of a source beside
// it: NAME_lodK.EXT or NAME_lods.EXT for a source NAME whose levels end in
// EXT (its own ending, or .glb for the formats read into glTF).
bool is_level_of(const fs::path& path, const std::set<std::string>& level_names) {
    std::string name = path.filename().string();
    std::string stem = name.substr(0, name.rfind('.'));
    size_t mark = stem.rfind("_lod");
    if (mark == std::string::npos || mark + 4 == stem.size())
        return false;
    std::string tail = stem.substr(mark + 4);
    if (tail != "s" && tail.find_first_not_of("0123456789") != std::string::npos)
        return false;
    return level_names.count((path.parent_path() / (stem.substr(0, mark) + name.substr(stem.size()))).string()) > 0;
}

// This program's own outputs are left out of a folder's inputs, so that a
// second run over a folder the first wrote into does not take them for
// sources: the output folder is not entered when it lies inside the
// folder, and a file named as a level of a source beside it is skipped.
// Names, not contents, decide, but for an IQM file's header: one that
// holds animations only is read with the model beside it, not on its own.
std::string scan_folder(const std::string& folder, const std::string& output_dir, std::vector<InputItem>& items) {
    std::error_code error;
    std::vector<fs::path> found;
    // Without follow_directory_symlink the walk does not descend through a
    // link; links to files are left out below.
    fs::recursive_directory_iterator walk(folder, fs::directory_options::skip_permission_denied, error), end;
    for (; !error && walk != end; walk.increment(error)) {
        const fs::directory_entry& entry = *walk;
        std::error_code kind_error;
        if (entry.is_directory(kind_error) && !entry.is_symlink(kind_error) &&
            fs::equivalent(entry.path(), output_dir, kind_error)) {
            walk.disable_recursion_pending();
            continue;
        }
        if (entry.is_symlink(kind_error) || !entry.is_regular_file(kind_error))
            continue;
        MeshFormat format = format_of(entry.path().filename().string());
        if (format != MeshFormat::kUnknown &&
            !(format == MeshFormat::kIqm && qelt_scene::is_iqm_animation_file(entry.path().string())))
            found.push_back(entry.path());
    }
    if (error)
        return folder + ": cannot read the folder: " + error.message();
    // Each source as its levels would be named without the level mark.
    std::set<std::string> level_names;
    for (const fs::path& path : found) {
        std::string name = path.filename().string();
        level_names.insert((path.parent_path() / (format_stem(name) + level_extension(format_of(name), name))).string());
        // An FBX source's FBX chain (write/fbx_chain.h) beside its .glb.
        if (format_of(name) == MeshFormat::kFbx)
            level_names.insert((path.parent_path() / (format_stem(name) + ".fbx")).string());
    }
    found.erase(std::remove_if(found.begin(), found.end(),
                               [&](const fs::path& path) { return is_level_of(path, level_names); }),
                found.end());
    if (found.empty())
        return folder + ": no mesh files in it (" + readable_endings() + ")";
    std::sort(found.begin(), found.end());
    for (const fs::path& path : found) {
        std::string sub = path.parent_path().lexically_relative(folder).generic_string();
        std::string relative = path.lexically_relative(folder).generic_string();
        items.push_back(InputItem{path.generic_string(), join_path(output_dir, sub), relative});
    }
    return "";
}

}  // namespace

std::string list_inputs(const std::vector<std::string>& args, const std::string& output_dir,
                        std::vector<InputItem>& items) {
    for (const std::string& arg : args) {
        std::error_code error;
        if (fs::is_directory(arg, error)) {
            std::string fault = scan_folder(arg, output_dir, items);
            if (!fault.empty())
                return fault;
        } else {
            items.push_back(InputItem{arg, output_dir, file_name_of(arg)});
        }
    }
    return "";
}

}  // namespace qelt_mesh

#include "mesh/plan/input_list.h"

#include "files/paths.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include <cctype>

namespace qelt_mesh {

namespace {

namespace fs = std::filesystem;

// Whether path is named as this program names a level of source, a file
// beside it: NAME_lodK.EXT or NAME_lods.EXT for NAME.EXT.
bool is_level_of(const fs::path& path, const std::set<fs::path>& sources) {
    std::string stem = path.stem().string();
    size_t mark = stem.rfind("_lod");
    if (mark == std::string::npos || mark + 4 == stem.size())
        return false;
    std::string tail = stem.substr(mark + 4);
    if (tail != "s" && tail.find_first_not_of("0123456789") != std::string::npos)
        return false;
    return sources.count(path.parent_path() / (stem.substr(0, mark) + path.extension().string())) > 0;
}

// This program's own outputs are left out of a folder's inputs, so that a
// second run over a folder the first wrote into does not take them for
// sources: the output folder is not entered when it lies inside the
// folder, and a file named as a level of a source beside it is skipped.
// Names, not contents, decide: a file is not read to be listed.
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
        if (format_of(entry.path().filename().string()) != MeshFormat::kUnknown)
            found.push_back(entry.path());
    }
    if (error)
        return folder + ": cannot read the folder: " + error.message();
    std::set<fs::path> sources(found.begin(), found.end());
    found.erase(std::remove_if(found.begin(), found.end(),
                               [&](const fs::path& path) { return is_level_of(path, sources); }),
                found.end());
    if (found.empty())
        return folder + ": no .obj, .gltf or .glb files in it";
    std::sort(found.begin(), found.end());
    for (const fs::path& path : found) {
        std::string sub = path.parent_path().lexically_relative(folder).generic_string();
        std::string relative = path.lexically_relative(folder).generic_string();
        items.push_back(InputItem{path.generic_string(), join_path(output_dir, sub), relative});
    }
    return "";
}

}  // namespace

MeshFormat format_of(const std::string& path) {
    std::string stem, extension;
    split_extension(file_name_of(path), stem, extension);
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".obj"    ? MeshFormat::kObj
           : extension == ".gltf" ? MeshFormat::kGltf
           : extension == ".glb"  ? MeshFormat::kGlb
                                  : MeshFormat::kUnknown;
}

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

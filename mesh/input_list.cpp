/*
 * Turns a list of arguments into input items, each a path paired with the directory for its
 * output. A folder is searched recursively and its subfolders are mirrored under the output
 * directory; any other argument passes through unchanged. The first folder that fails ends the
 * listing, leaving the items of earlier arguments in place.
 */
#include "mesh/input_list.h"

#include <algorithm>
#include <filesystem>

#include "mesh/mesh_file.h"

namespace qelt_mesh {

namespace {

namespace fs = std::filesystem;

std::string join(const std::string& directory, const std::string& name) {
    // A file directly in the scanned folder has the relative directory ".", which adds nothing to
    // the output path.
    if (name.empty() || name == ".")
        return directory;
    return directory.empty() || directory.back() == '/' ? directory + name : directory + '/' + name;
}

std::string scan_folder(const std::string& folder, const std::string& output_dir, std::vector<InputItem>& items) {
    std::error_code error;
    std::vector<fs::path> found;
    // Without follow_directory_symlink the walk does not descend through a
    // link; links to files are left out below.
    fs::recursive_directory_iterator walk(folder, fs::directory_options::skip_permission_denied, error), end;
    // A failed increment sets error, which is examined after the loop. kind_error is separate, so
    // an entry whose type cannot be read is skipped without ending the walk.
    for (; !error && walk != end; walk.increment(error)) {
        const fs::directory_entry& entry = *walk;
        std::error_code kind_error;
        // is_regular_file follows links, so the link test is needed as well.
        if (entry.is_symlink(kind_error) || !entry.is_regular_file(kind_error))
            continue;
        if (format_of(entry.path().filename().string()) != MeshFormat::kUnknown)
            found.push_back(entry.path());
    }
    if (error)
        return folder + ": cannot read the folder: " + error.message();
    if (found.empty())
        return folder + ": no .obj, .gltf or .glb files in it";
    // Directory order is unspecified; sorting makes the item order repeatable.
    std::sort(found.begin(), found.end());
    for (const fs::path& path : found) {
        // For folder "in" and output "out", in/a/b/x.obj gives "a/b" and goes to "out/a/b".
        std::string sub = path.parent_path().lexically_relative(folder).generic_string();
        items.push_back(InputItem{path.generic_string(), join(output_dir, sub)});
    }
    return "";
}

}  // namespace

std::string list_inputs(const std::vector<std::string>& args, const std::string& output_dir,
                        std::vector<InputItem>& items) {
    for (const std::string& arg : args) {
        std::error_code error;
        // A path that does not exist is not a directory either, so it is listed as a file and not
        // reported here.
        if (fs::is_directory(arg, error)) {
            std::string fault = scan_folder(arg, output_dir, items);
            if (!fault.empty())
                return fault;
        } else {
            items.push_back(InputItem{arg, output_dir});
        }
    }
    return "";
}

}  // namespace qelt_mesh

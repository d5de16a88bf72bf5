// qelt-scene-read [--allow-outside DIR]... [--] INPUT
// qelt-scene-read --version
//
// Reads one character file of a format other than OBJ and glTF and writes
// it to standard output as one .glb file, whose images name files of the
// input's folder. Files the input names are read only inside its folder
// and the folders given. Exit status 0 with the file on standard output
// and one line per note on standard error ("qelt-scene-read: note: ...");
// 2 with one line "qelt-scene-read: MESSAGE" and nothing on standard
// output; 3 when memory runs out. --version prints "qelt-scene-read
// VERSION" and the release of assimp it runs.
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include <assimp/version.h>
#include <fcntl.h>
#include <unistd.h>

#include "files/file_access.h"
#include "formats/display_text.h"
#include "mesh/mesh_formats.h"
#include "mesh/write/gltf_encode.h"
#include "scene_read/read_scene.h"
#include "scene_read/scene_to_gltf.h"
#include "qelt_version.h"

namespace {

int fail(const std::string& message) {
    std::fprintf(stderr, "qelt-scene-read: %s\n", qelt_mesh::escape_controls(message).c_str());
    return 2;
}

// Where the .glb goes: standard output as the program started, kept apart
// so that what a library prints on its own standard output (assimp's OGRE
// reader does) lands on standard error instead of inside the file.
int g_output = -1;

bool keep_output_apart() {
    g_output = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    return g_output >= 0 && dup2(STDERR_FILENO, STDOUT_FILENO) >= 0;
}

bool write_all(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t written = write(g_output, bytes.data() + done, bytes.size() - done);
        if (written <= 0)
            return false;
        done += static_cast<size_t>(written);
    }
    return true;
}

std::string version_text() {
    return "qelt-scene-read " QELT_VERSION "\nassimp " + std::to_string(aiGetVersionMajor()) + "." +
           std::to_string(aiGetVersionMinor()) + "." + std::to_string(aiGetVersionPatch()) + "\n";
}

bool keep_uri(const std::string*, const std::string*, const tinygltf::Image* image, bool, std::string* uri, void*) {
    *uri = image->uri;
    return true;
}

int run(int argc, char** argv) {
    if (!keep_output_apart())
        return fail("cannot set up its standard output");
    std::vector<std::string> allowed;
    std::string input;
    bool options_end = false;
    bool version = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (!options_end && arg == "--")
            options_end = true;
        else if (!options_end && arg == "--version")
            version = true;
        else if (!options_end && arg == "--allow-outside" && i + 1 < argc)
            allowed.push_back(argv[++i]);
        else if (input.empty() && !arg.empty() && (options_end || arg[0] != '-'))
            input = arg;
        else
            return fail("usage: qelt-scene-read [--allow-outside DIR]... [--] INPUT");
    }
    if (version)
        return write_all(version_text()) ? 0 : fail("cannot write to standard output");
    if (input.empty())
        return fail("usage: qelt-scene-read [--allow-outside DIR]... [--] INPUT");
    qelt_mesh::FileAccessPolicy policy;
    for (const std::string& root : allowed) {
        std::string fault = qelt_mesh::add_allowed_root(root, policy);
        if (!fault.empty())
            return fail(fault);
    }
    std::string fault = qelt_mesh::set_input_folder(input, policy);
    if (!fault.empty())
        return fail(fault);
    qelt_mesh::FileReads reads;
    reads.policy = &policy;
    qelt_scene::SceneModel scene;
    fault = qelt_scene::read_scene(input, qelt_mesh::format_of(input), reads, scene);
    if (fault.empty() && scene.meshes.empty())
        fault = "the file has no triangles";
    tinygltf::Model model;
    if (fault.empty())
        fault = qelt_scene::scene_to_gltf(scene, model);
    std::string bytes;
    if (fault.empty())
        fault = qelt_mesh::encode_gltf(model, true, keep_uri, nullptr, "the file", bytes);
    if (!fault.empty())
        return fail(fault);
    for (const std::string& note : scene.notes)
        std::fprintf(stderr, "qelt-scene-read: note: %s\n", qelt_mesh::escape_controls(note).c_str());
    if (!write_all(bytes))
        return fail("cannot write to standard output");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fputs("qelt-scene-read: out of memory\n", stderr);
        return 3;
    } catch (const std::exception& e) {
        return fail(std::string("cannot be read: ") + e.what());
    }
}

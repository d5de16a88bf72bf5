// Fuzzes the front end's readers: the input is taken as a glTF file when it
// starts with '{', a binary glTF file when it starts with "glTF", else as
// OBJ, and read from a folder beside another that holds a secret. A read
// either fails with one line that names no path the input did not, or yields parts
// that build_requests and the level writer take without fault or crash.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "files/file_access.h"
#include "mesh/mesh_file.h"
#include "mesh/read/read_mesh.h"
#include "mesh/requests/build_requests.h"
#include "mesh/write/write_levels.h"

namespace {

constexpr size_t kMaxInputBytes = 1 << 16;

struct Folders {
    std::string root, input_folder;
};

void put(const std::string& path, const std::string& bytes) {
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

// Made once per process: in/ with a few files a fuzzed file may name
// (a.bin, a FIFO, a folder), and secret/ beside it.
const Folders& folders() {
    static Folders made = [] {
        Folders f;
        char pattern[] = "/tmp/qelt-read-mesh-fuzz-XXXXXX";
        if (!mkdtemp(pattern))
            std::abort();
        f.root = pattern;
        f.input_folder = f.root + "/in";
        mkdir(f.input_folder.c_str(), 0755);
        mkdir((f.root + "/secret").c_str(), 0755);
        mkdir((f.input_folder + "/folder").c_str(), 0755);
        mkfifo((f.input_folder + "/fifo").c_str(), 0644);
        put(f.input_folder + "/a.bin", std::string(48, '\0'));
        put(f.input_folder + "/a.mtl", "newmtl m\nKd 1 0 0\n");
        put(f.root + "/secret/s.bin", std::string(48, 'S'));
        return f;
    }();
    return made;
}

void fault(const char* what, const std::string& detail) {
    std::fprintf(stderr, "read_mesh_fuzz: %s: %s\n", what, detail.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInputBytes)
        return 0;
    const Folders& f = folders();
    std::string bytes(reinterpret_cast<const char*>(data), size);
    qelt_mesh::MeshFormat format = qelt_mesh::MeshFormat::kObj;
    const char* name = "in.obj";
    if (!bytes.empty() && bytes[0] == '{') {
        format = qelt_mesh::MeshFormat::kGltf;
        name = "in.gltf";
    } else if (bytes.compare(0, 4, "glTF") == 0) {
        format = qelt_mesh::MeshFormat::kGlb;
        name = "in.glb";
    }
    std::string path = f.input_folder + "/" + name;
    put(path, bytes);

    qelt_mesh::FileAccessPolicy policy;
    std::string message = qelt_mesh::set_input_folder(path, policy);
    if (!message.empty())
        fault("set_input_folder", message);
    qelt_mesh::MeshFile file;
    try {
        message = qelt_mesh::read_mesh_file(path, format, policy, file);
        if (message.empty()) {
            std::vector<qelt_mesh::MeshRequest> requests;
            if (qelt_mesh::build_requests(file.model, qelt_mesh::RequestSettings(), requests).empty()) {
                // Every triangle kept: the writer carries the whole file over.
                qelt_mesh::PartIndices level(file.model.parts.size());
                for (size_t p = 0; p < level.size(); ++p)
                    level[p] = file.model.parts[p].indices;
                std::string written;
                qelt_mesh::encode_level(file, level, false, "fuzz", written);
                if (format != qelt_mesh::MeshFormat::kObj)
                    qelt_mesh::encode_level(file, level, true, "fuzz", written);
            }
        }
    } catch (const std::bad_alloc&) {
        fault("out of memory on a small input", std::to_string(size) + " bytes");
    }
    if (message.find('\n') != std::string::npos)
        fault("a message of more than one line", message);
    // A message quotes a name as the file wrote it, so the folder's path
    // shows only when the input itself holds it.
    if (message.find(f.root) != std::string::npos && bytes.find(f.root) == std::string::npos)
        fault("a message names a resolved path", message);
    unlink(path.c_str());
    return 0;
}

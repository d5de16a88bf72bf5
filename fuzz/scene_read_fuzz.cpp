// Fuzzes the readers of the formats that are not OBJ or glTF, one family
// of them per target (QELT_SCENE_FAMILY: assimp's formats, IQM, MD2/MD3).
// The input is a character file and the files its reader looks for beside
// it (scene_fuzz_input.h), written into a folder that also holds a texture,
// a FIFO, a folder and links to a secret folder beside it. Each input goes
// the way qelt-scene-read and the front end take it: read_scene,
// scene_to_gltf, encode_gltf, and the front end's glTF reader on the .glb.
// Nothing crashes or leaks; the reader fails with one line, or hands over
// textures that are files inside the folder and nothing read through the
// links; no message names a path the input did not; what the front end
// reads back has triangles whose indices all name vertices of their part.
// A scene the reader hands over but a later step refuses is told on
// standard error. assimp itself is contained as the front end contains it
// (assimp_screen.h).
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <new>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "assimp_screen.h"
#include "files/file_access.h"
#include "formats/display_text.h"
#include "fuzz_support.h"
#include "mesh/read/gltf_read.h"
#include "mesh/read/scene_input.h"
#include "mesh/write/gltf_encode.h"
#include "scene_fuzz_input.h"
#include "scene_read/read_scene.h"
#include "scene_read/scene_to_gltf.h"
#include "support/iqm_files.h"
#include "support/strip_files.h"

namespace {

constexpr qelt_fuzz::SceneFamily kFamily = qelt_fuzz::SceneFamily::QELT_SCENE_FAMILY;
// The front end's hold on the reader's child.
constexpr size_t kReaderMemoryMb = qelt_mesh::kSceneReaderMemoryBytes >> 20;
// Well within the fuzz run's -timeout=10: the input is read again here.
constexpr unsigned kReaderSeconds = 3;
// The name a secret file's animation would come in under.
constexpr char kSecretName[] = "SECRET";

struct Folders {
    std::string root, input_folder, real_input_folder;
};

void put(const std::string& path, const std::string& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0)
        qelt_fuzz::fail("cannot write", path);
}

std::string real_path(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

// Made once per process. in/ holds skin.png (which most texture names of
// the seeds find by their stem), a FIFO and a folder under names the
// readers look for, and links to animation files and a texture in secret/.
const Folders& folders() {
    static Folders made = [] {
        Folders f;
        char pattern[] = "/tmp/qelt-scene-read-fuzz-XXXXXX";
        if (!mkdtemp(pattern))
            std::abort();
        f.root = pattern;
        f.input_folder = f.root + "/in";
        std::string secret = f.root + "/secret";
        mkdir(f.input_folder.c_str(), 0755);
        mkdir(secret.c_str(), 0755);
        put(f.input_folder + "/skin.png", qelt_scene_test::one_pixel_png());
        mkfifo((f.input_folder + "/fifo.iqm").c_str(), 0644);
        mkdir((f.input_folder + "/folder.md5anim").c_str(), 0755);
        qelt_scene_test::IqmBuilder animation = qelt_scene_test::box_wave();
        animation.anims[0].name = kSecretName;
        put(secret + "/anim.iqm", animation.bytes());
        for (const qelt_scene_test::SceneFile& file : qelt_scene_test::md5_files(qelt_scene_test::make_strip()))
            if (file.name == "wave.md5anim")
                put(secret + "/" + kSecretName + ".md5anim", file.bytes);
        put(secret + "/secret.png", qelt_scene_test::one_pixel_png());
        symlink("../secret/anim.iqm", (f.input_folder + "/link.iqm").c_str());
        symlink((std::string("../secret/") + kSecretName + ".md5anim").c_str(),
                (f.input_folder + "/" + kSecretName + ".md5anim").c_str());
        symlink("../secret/secret.png", (f.input_folder + "/secret.png").c_str());
        f.real_input_folder = real_path(f.input_folder);
        // Gone when the run ends; kept after a crash, with the input's files.
        static char root[sizeof pattern];
        std::memcpy(root, pattern, sizeof pattern);
        std::atexit([] { std::filesystem::remove_all(root); });
        return f;
    }();
    return made;
}

// A message names the folders' paths only when the input itself holds
// them. The input's own path may show: assimp quotes the path it was
// given in some of its errors, which is the path the user gave.
void check_message(const char* step, std::string message, const std::string& input, const std::string& path) {
    for (size_t at; (at = message.find(path)) != std::string::npos;)
        message.erase(at, path.size());
    const std::string& root = folders().root;
    if (message.find(root) != std::string::npos && input.find(root) == std::string::npos)
        qelt_fuzz::fail("a message names a path", std::string(step) + ": " + message);
}

// What went wrong after the reader succeeded: the reader handed over what
// the converter or the front end refuses. Not a crash (the input fails
// with one line), but a check the reader lacks: said on standard error,
// the first few times.
void tell_late_fault(const char* step, const std::string& fault) {
    static int told = 0;
    if (told++ < 10)
        std::fprintf(stderr, "scene fuzz: a scene read whole but refused by %s: %s\n", step,
                     qelt_mesh::escape_controls(fault).c_str());
}

// What the reader hands over stays inside the input's folder.
void check_scene(const qelt_scene::SceneModel& scene, const std::string& input, const std::string& path) {
    const Folders& f = folders();
    for (const qelt_scene::SceneMaterial& material : scene.materials) {
        const std::string& texture = material.base_color_texture;
        if (texture.empty())
            continue;
        std::string real = real_path(f.input_folder + "/" + texture);
        struct stat info;
        if (texture[0] == '/' || real.compare(0, f.real_input_folder.size() + 1, f.real_input_folder + "/") != 0 ||
            stat(real.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            qelt_fuzz::fail("a texture that is not a file inside the input's folder", texture);
    }
    for (const qelt_scene::SceneAnimation& animation : scene.animations)
        if (animation.name.compare(0, sizeof kSecretName - 1, kSecretName) == 0 &&
            input.find(kSecretName) == std::string::npos)
            qelt_fuzz::fail("an animation read through a link out of the folder", animation.name);
    for (const std::string& note : scene.notes)
        check_message("note", note, input, path);
}

// Every triangle of every part names vertices of its part.
void check_parts(const qelt_mesh::MeshModel& model) {
    for (const qelt_mesh::MeshPart& part : model.parts) {
        FUZZ_CHECK(part.indices.size() % 3 == 0, std::to_string(part.indices.size()) + " indices");
        for (uint32_t index : part.indices)
            FUZZ_CHECK(index < part.vertex_count(),
                       std::to_string(index) + " of " + std::to_string(part.vertex_count()) + " vertices");
    }
}

bool keep_uri(const std::string*, const std::string*, const tinygltf::Image* image, bool, std::string* uri, void*) {
    *uri = image->uri;
    return true;
}

// The steps of qelt-scene-read and of the front end's reading of what it
// writes; returns the first fault.
std::string run_steps(const std::string& path, const qelt_fuzz::SceneInput& input, const std::string& bytes) {
    qelt_mesh::FileAccessPolicy policy;
    std::string fault = qelt_mesh::set_input_folder(path, policy);
    if (!fault.empty())
        qelt_fuzz::fail("set_input_folder", fault);
    qelt_mesh::FileReads reads;
    reads.policy = &policy;
    qelt_scene::SceneModel scene;
    fault = qelt_scene::read_scene(path, input.type->format, reads, scene);
    // The readers' own faults are one line already (read_scene.h).
    if (fault.find('\n') != std::string::npos)
        qelt_fuzz::fail("a fault of more than one line", fault);
    check_message("read_scene", fault, bytes, path);
    if (!fault.empty() || scene.meshes.empty())
        return fault;
    check_scene(scene, bytes, path);
    tinygltf::Model model;
    fault = qelt_scene::scene_to_gltf(scene, model);
    check_message("scene_to_gltf", fault, bytes, path);
    if (!fault.empty()) {
        tell_late_fault("scene_to_gltf", fault);
        return fault;
    }
    std::string glb;
    fault = qelt_mesh::encode_gltf(model, true, keep_uri, nullptr, "the file", glb);
    check_message("encode_gltf", fault, bytes, path);
    if (!fault.empty()) {
        tell_late_fault("encode_gltf", fault);
        return fault;
    }
    qelt_mesh::MeshModel read_back;
    qelt_mesh::GltfLayout layout;
    fault = qelt_mesh::read_gltf_bytes(glb, true, policy, read_back, layout);
    check_message("read_gltf_bytes", fault, bytes, path);
    if (fault.empty())
        check_parts(read_back);
    else
        tell_late_fault("the front end", fault);
    return fault.empty() ? "" : "as its reader wrote it: " + fault;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const Folders& f = folders();
    qelt_fuzz::SceneInput input = qelt_fuzz::decode_scene_input(kFamily, data, size);
    std::string path = f.input_folder + "/" + input.type->name;
    put(path, input.file);
    std::vector<std::string> written = {path};
    for (size_t i = 0; i < input.beside.size(); ++i)
        if (!input.beside[i].empty()) {
            written.push_back(f.input_folder + "/" + input.type->beside[i]);
            put(written.back(), input.beside[i]);
        }
    std::string bytes(reinterpret_cast<const char*>(data), size);
    if (kFamily == qelt_fuzz::SceneFamily::kAssimp) {
        // What assimp imports: the input, and the other MD5 animation
        // ("wave.md5anim"), which the reader imports by itself.
        std::vector<std::string> imports = {path};
        if (input.type->format == qelt_mesh::MeshFormat::kMd5 && input.beside.size() > 1 && !input.beside[1].empty())
            imports.push_back(f.input_folder + "/" + input.type->beside[1]);
        qelt_fuzz::AssimpOutcome outcome = qelt_fuzz::screen_assimp(imports, kReaderMemoryMb, kReaderSeconds);
        if (outcome != qelt_fuzz::AssimpOutcome::kSurvived) {
            qelt_fuzz::keep_contained(outcome, data, size);
            for (const std::string& file : written)
                unlink(file.c_str());
            return 0;
        }
    }
    try {
        run_steps(path, input, bytes);
    } catch (const std::bad_alloc&) {
        qelt_fuzz::fail("out of memory on a small input", std::to_string(size) + " bytes");
    } catch (const std::exception& e) {
        qelt_fuzz::fail("an exception", e.what());
    }
    for (const std::string& file : written)
        unlink(file.c_str());
    return 0;
}

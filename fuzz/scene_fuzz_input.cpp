/*
 * Packs a character file and its companions into one byte string and unpacks it again. Both
 * directions index the same per-family table, so an entry's position is part of the input format:
 * moving one changes what stored inputs mean. Decoding takes any non-empty bytes, while encoding
 * aborts on a name outside the family. The tables are function statics, so a decoded input can
 * keep a pointer into them.
 */
#include "scene_fuzz_input.h"

#include <cstdlib>

namespace qelt_fuzz {

using qelt_mesh::MeshFormat;

const std::vector<SceneFileType>& scene_file_types(SceneFamily family) {
    // The companions each reader looks for: an MD5 model's animation files,
    // an OGRE mesh's skeleton and material script, animation-only IQM files,
    // a Quake 3 player's other parts, animation.cfg and skins.
    static const std::vector<SceneFileType> kAssimp = {
        {MeshFormat::kFbx, "hero.fbx", {}},
        {MeshFormat::kCollada, "hero.dae", {}},
        {MeshFormat::kBlitz3d, "hero.b3d", {}},
        {MeshFormat::kDirectX, "hero.x", {}},
        {MeshFormat::kSmd, "hero.smd", {}},
        {MeshFormat::kMd5, "hero.md5mesh", {"hero.md5anim", "wave.md5anim"}},
        {MeshFormat::kOgre, "hero.mesh.xml", {"hero.skeleton.xml", "hero.material"}},
        {MeshFormat::kOgre, "hero.mesh", {"hero.skeleton", "hero.material"}},
    };
    static const std::vector<SceneFileType> kIqm = {
        {MeshFormat::kIqm, "hero.iqm", {"wave.iqm", "more.iqm"}},
    };
    static const std::vector<SceneFileType> kMd = {
        {MeshFormat::kMd2, "hero.md2", {}},
        {MeshFormat::kMd3,
         "lower.md3",
         {"upper.md3", "head.md3", "animation.cfg", "lower_default.skin", "upper_default.skin", "head_default.skin"}},
        {MeshFormat::kMd3, "upper.md3", {"animation.cfg", "upper_default.skin"}},
        {MeshFormat::kMd3, "hero.md3", {"hero_default.skin"}},
    };
    switch (family) {
        case SceneFamily::kAssimp:
            return kAssimp;
        case SceneFamily::kIqm:
            return kIqm;
        case SceneFamily::kMd:
            break;
    }
    return kMd;
}

SceneInput decode_scene_input(SceneFamily family, const unsigned char* bytes, size_t size) {
    const std::vector<SceneFileType>& types = scene_file_types(family);
    SceneInput input;
    // The modulo lets every byte value choose a type: with eight entries, 9 chooses entry 1.
    input.type = &types[bytes[0] % types.size()];
    std::string rest(reinterpret_cast<const char*>(bytes) + 1, size - 1);
    const std::string separator = kNextFile;
    size_t start = 0, next = rest.find(separator);
    input.file = rest.substr(0, next);
    // Stops once each companion name has an entry, so bytes after a surplus separator are dropped;
    // a type without companions keeps only what precedes the first separator. Two separators in a
    // row give an empty entry, which still uses up its name.
    while (next != std::string::npos && input.beside.size() < input.type->beside.size()) {
        start = next + separator.size();
        next = rest.find(separator, start);
        input.beside.push_back(rest.substr(start, next == std::string::npos ? next : next - start));
    }
    return input;
}

std::string encode_scene_input(SceneFamily family, const std::string& name, const std::string& file,
                               const std::vector<std::string>& beside) {
    const std::vector<SceneFileType>& types = scene_file_types(family);
    size_t index = 0;
    while (index < types.size() && types[index].name != name)
        ++index;
    if (index == types.size())
        std::abort();  // a seed of a type the family does not have
    // The position is below the table's size, so the modulo in decoding gives it back unchanged.
    std::string bytes(1, static_cast<char>(index));
    // A file that itself holds the separator would be split there on decoding.
    bytes += file;
    for (const std::string& other : beside)
        bytes += kNextFile + other;
    return bytes;
}

}  // namespace qelt_fuzz

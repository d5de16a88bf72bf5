/*
 * Builds test models in memory, encodes each as a fuzz input and writes one file per seed, with a
 * folder per family. Companions are positional in the encoded bytes: the assimp seeds match them
 * to their places by file name, while the IQM and MD seeds list them by hand in the table's order.
 * A family's seeds are all built before its folder is made, and the first failed write ends the
 * run, leaving earlier files in place.
 */
#include "scene_seeds.h"

#include <cerrno>
#include <cstdio>
#include <vector>

#include <sys/stat.h>

#include "scene_fuzz_input.h"
#include "support/iqm_files.h"
#include "support/md_files.h"
#include "support/strip_files.h"

namespace qelt_fuzz {

namespace {

using namespace qelt_scene_test;

struct Seed {
    std::string name;  // of the seed file
    std::string bytes;
};

bool write_all(const std::string& dir, const std::vector<Seed>& seeds) {
    // Makes one level only, so the parent must exist; a folder already there is reused and files
    // of the same names are overwritten.
    if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST)
        return false;
    for (const Seed& seed : seeds) {
        std::FILE* f = std::fopen((dir + "/" + seed.name).c_str(), "wb");
        if (!f)
            return false;
        // Kept rather than returned at once, so that the file is closed after a short write too.
        // Closing can itself fail, as it flushes buffered bytes.
        bool ok = std::fwrite(seed.bytes.data(), 1, seed.bytes.size(), f) == seed.bytes.size();
        if (std::fclose(f) != 0 || !ok)
            return false;
    }
    return true;
}

// A character's files as a seed of its type: the first is the input, the
// others go where the type's names beside it say (by name).
Seed from_files(const std::string& seed, const std::string& type, const SceneFiles& files) {
    const SceneFileType* found = nullptr;
    for (const SceneFileType& t : scene_file_types(SceneFamily::kAssimp))
        if (t.name == type)
            found = &t;
    // One slot per companion name, empty until a file claims it; a file that matches no name is
    // left out. An unknown type gives no slots, so found is not dereferenced, and encoding then
    // aborts.
    std::vector<std::string> beside(found ? found->beside.size() : 0);
    for (size_t f = 1; f < files.size(); ++f)
        for (size_t b = 0; b < beside.size(); ++b)
            if (found->beside[b] == files[f].name)
                beside[b] = files[f].bytes;
    // Only trailing empty slots go. With just the second companion present, the empty first slot
    // must stay, or that file's bytes would be decoded under the first name.
    while (!beside.empty() && beside.back().empty())
        beside.pop_back();
    return {seed, encode_scene_input(SceneFamily::kAssimp, type, files.at(0).bytes, beside)};
}

std::vector<Seed> assimp_seeds() {
    Strip strip = make_strip();
    SceneFiles ogre = ogre_files(strip);
    ogre.push_back({"hero.material",
                    "material skin\n{\n technique\n {\n  pass\n  {\n   texture_unit\n   {\n"
                    "    texture skin.png\n   }\n  }\n }\n}\n"});
    return {
        from_files("fbx_binary", "hero.fbx", fbx_files(strip, true)),
        from_files("fbx_text", "hero.fbx", fbx_files(strip, false)),
        from_files("collada", "hero.dae", collada_files(strip)),
        from_files("md5", "hero.md5mesh", md5_files(strip)),
        from_files("smd", "hero.smd", smd_files(strip)),
        from_files("ogre_xml", "hero.mesh.xml", ogre),
        from_files("x", "hero.x", x_files(strip)),
        from_files("b3d", "hero.b3d", b3d_files(strip)),
    };
}

std::vector<Seed> iqm_seeds() {
    auto seed = [](const char* name, const IqmBuilder& model, const std::vector<std::string>& beside) {
        return Seed{name, encode_scene_input(SceneFamily::kIqm, "hero.iqm", model.bytes(), beside)};
    };
    // A second box beside the first, a mesh of its own without a material.
    IqmBuilder two_meshes = bent_box();
    // A separate copy to read from, since two_meshes grows as the box is appended.
    const IqmBuilder box = bent_box();
    // Positions are x, y, z in turn, so only x moves: 1 becomes 3.
    for (size_t i = 0; i < box.positions.size(); ++i)
        two_meshes.positions.push_back(box.positions[i] + (i % 3 == 0 ? 2.0f : 0.0f));
    two_meshes.normals.insert(two_meshes.normals.end(), box.normals.begin(), box.normals.end());
    two_meshes.texcoords.insert(two_meshes.texcoords.end(), box.texcoords.begin(), box.texcoords.end());
    two_meshes.blend_indexes.insert(two_meshes.blend_indexes.end(), box.blend_indexes.begin(), box.blend_indexes.end());
    two_meshes.blend_weights.insert(two_meshes.blend_weights.end(), box.blend_weights.begin(), box.blend_weights.end());
    // Moves the indices past the first box's 12 vertices: 0 becomes 12.
    for (uint32_t index : box.triangles)
        two_meshes.triangles.push_back(index + 12);
    // Its vertices start at 12 and its triangles where the first mesh's end, so the first triangle
    // and the triangle count are the same number.
    two_meshes.meshes.push_back({"second", "", 12, 12, box.meshes[0].num_triangles, box.meshes[0].num_triangles});
    IqmBuilder unskinned = bent_box();
    unskinned.joints.clear(), unskinned.poses.clear(), unskinned.anims.clear(), unskinned.frames.clear();
    unskinned.blend_indexes.clear(), unskinned.blend_weights.clear();
    // These counts must drop to zero with the frames they describe.
    unskinned.num_frames = unskinned.num_framechannels = 0;
    return {
        seed("box", bent_box(), {}),
        seed("box_wave", bent_box(), {box_wave().bytes()}),
        seed("box_wave_other", bent_box(), {box_wave().bytes(), three_joint_animation().bytes()}),
        seed("two_meshes", two_meshes, {}),
        seed("unskinned", unskinned, {}),
        seed("animations_only", box_wave(), {}),
    };
}

std::vector<Seed> md_seeds() {
    auto seed = [](const char* name, const char* type, const std::string& file,
                   const std::vector<std::string>& beside) {
        return Seed{name, encode_scene_input(SceneFamily::kMd, type, file, beside)};
    };
    Md2Shape commands;
    commands.gl_commands = true;
    Md2Shape unskinned;
    unskinned.skins.clear();
    // Covers a CRLF line ending and a surface with an empty texture name.
    const std::string lower_skin = "l_legs,models/players/box/skin.tga\r\ntag_torso,\n";
    const std::string upper_skin = "u_torso,models/players/box/skin.tga\n";
    return {
        seed("md2", "hero.md2", md2_bytes({}), {}),
        seed("md2_commands", "hero.md2", md2_bytes(commands), {}),
        seed("md2_unskinned", "hero.md2", md2_bytes(unskinned), {}),
        seed("player", "lower.md3", lower_md3(),
             {upper_md3(), head_md3(), animation_cfg(), lower_skin, upper_skin, "h_head,skin.png\n"}),
        seed("lower_alone", "lower.md3", lower_md3(), {}),
        seed("upper", "upper.md3", upper_md3(), {animation_cfg(), upper_skin}),
        seed("head", "hero.md3", head_md3(), {"h_head,skin\n"}),
    };
}

}  // namespace

bool write_scene_seeds(const std::string& dir) {
    return write_all(dir + "/scene_assimp", assimp_seeds()) && write_all(dir + "/scene_iqm", iqm_seeds()) &&
           write_all(dir + "/scene_md", md_seeds());
}

}  // namespace qelt_fuzz

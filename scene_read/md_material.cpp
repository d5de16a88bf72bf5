/*
 * Turns a texture name as a model writes it into an index in the scene's material list. An exact
 * match by name is looked for first, so a repeated name is neither resolved nor noted a second
 * time.
 */
#include "scene_read/md_material.h"

#include "scene_read/texture_names.h"

namespace qelt_scene {

std::string md_texture(const qelt_mesh::FileReads& reads, const std::string& written) {
    // Without a policy nothing is looked up, so md_material then adds the material untextured,
    // with its note.
    return reads.policy ? resolve_texture(*reads.policy, written) : std::string();
}

int md_material(SceneModel& scene, const qelt_mesh::FileReads& reads, const std::string& written) {
    if (written.empty())
        return -1;
    for (size_t i = 0; i < scene.materials.size(); ++i)
        if (scene.materials[i].name == written)
            return static_cast<int>(i);
    SceneMaterial material;
    material.name = written;
    material.base_color_texture = md_texture(reads, written);
    if (material.base_color_texture.empty())
        scene.notes.push_back("texture '" + written + "' not found");
    scene.materials.push_back(std::move(material));
    return static_cast<int>(scene.materials.size() - 1);
}

}  // namespace qelt_scene

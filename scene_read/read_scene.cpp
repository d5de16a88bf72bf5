/*
 * Picks the reader for a format and hands its result back unchanged: three formats have a reader
 * each and seven share one. A format that falls to the default returns a fault and leaves scene as
 * it was.
 */
#include "scene_read/read_scene.h"

namespace qelt_scene {

std::string read_scene(const std::string& path, qelt_mesh::MeshFormat format, qelt_mesh::FileReads& reads,
                       SceneModel& scene) {
    switch (format) {
    case qelt_mesh::MeshFormat::kIqm:
        return read_iqm(path, reads, scene);
    case qelt_mesh::MeshFormat::kMd2:
        return read_md2(path, reads, scene);
    case qelt_mesh::MeshFormat::kMd3:
        return read_md3(path, reads, scene);
    case qelt_mesh::MeshFormat::kFbx:
    case qelt_mesh::MeshFormat::kCollada:
    case qelt_mesh::MeshFormat::kBlitz3d:
    case qelt_mesh::MeshFormat::kDirectX:
    case qelt_mesh::MeshFormat::kSmd:
    case qelt_mesh::MeshFormat::kMd5:
    case qelt_mesh::MeshFormat::kOgre:
        // format goes along here because this one reader serves several.
        return read_with_assimp(path, format, reads, scene);
    default:
        return "not a file type this reads";
    }
}

}  // namespace qelt_scene

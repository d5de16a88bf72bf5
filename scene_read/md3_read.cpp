#include "scene_read/read_scene.h"

namespace qelt_scene {

std::string read_md3(const std::string&, qelt_mesh::FileReads&, SceneModel&) {
    return "not read yet";
}

}  // namespace qelt_scene

/*
 * Hands out the Blender scripts built into the program as pairs of name and text, which
 * run_blender writes into its private folder before it starts Blender.
 */
#include "mesh/write/fbx_scripts.h"

#include "files/embedded_file.h"

// QELT_FBX_EXPORT_DIR is fbx_export/, set by mesh/CMakeLists.txt.
QELT_EMBED(qelt_lods_to_fbx_py, QELT_FBX_EXPORT_DIR "/lods_to_fbx.py");
QELT_EMBED(qelt_glb_prepare_py, QELT_FBX_EXPORT_DIR "/glb_prepare.py");
QELT_EMBED(qelt_fbx_takes_py, QELT_FBX_EXPORT_DIR "/fbx_takes.py");
QELT_EMBED(qelt_fbx_materials_py, QELT_FBX_EXPORT_DIR "/fbx_materials.py");

QELT_EMBEDDED(qelt_lods_to_fbx_py);
QELT_EMBEDDED(qelt_glb_prepare_py);
QELT_EMBEDDED(qelt_fbx_takes_py);
QELT_EMBEDDED(qelt_fbx_materials_py);

namespace qelt_mesh {

std::vector<EmbeddedScript> fbx_export_scripts() {
    // lods_to_fbx.py must stay first, since run_blender passes scripts[0].name to --python. Each
    // text is copied from the range between a script's start symbol and its _end symbol.
    return {
        {"lods_to_fbx.py", std::string(qelt_lods_to_fbx_py, qelt_lods_to_fbx_py_end)},
        {"glb_prepare.py", std::string(qelt_glb_prepare_py, qelt_glb_prepare_py_end)},
        {"fbx_takes.py", std::string(qelt_fbx_takes_py, qelt_fbx_takes_py_end)},
        {"fbx_materials.py", std::string(qelt_fbx_materials_py, qelt_fbx_materials_py_end)},
    };
}

}  // namespace qelt_mesh

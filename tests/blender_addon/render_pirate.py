# The add-on's documentation picture: the bundled pirate imported into
# Blender, its levels made by the installed add-on ("Generate LODs",
# 0.5, 0.25, 0.1), and a Workbench render of the source and the levels side
# by side in their materials' colours (scripts/render_addon_picture.sh runs it):
#
#   BLENDER_USER_SCRIPTS=TMP blender -b --factory-startup --python-exit-code 1 \
#       --python tests/blender_addon/render_pirate.py -- ADDON.zip PIRATE.obj OUT.png
import os
import sys

import bpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import render  # noqa: E402

LEVELS = "0.5, 0.25, 0.1"


def triangles(obj):
    obj.data.calc_loop_triangles()
    return len(obj.data.loop_triangles)


def main(zip_path, obj_path, png_path):
    bpy.ops.wm.read_factory_settings(use_empty=True)
    bpy.ops.preferences.addon_install(filepath=zip_path, overwrite=True)
    bpy.ops.preferences.addon_enable(module="qelt_lod")
    bpy.ops.wm.obj_import(filepath=obj_path)
    sources = [o for o in bpy.context.scene.objects if o.type == "MESH"]
    if not sources:
        raise RuntimeError("%s gave no mesh" % obj_path)
    for obj in bpy.context.view_layer.objects:
        obj.select_set(obj in sources)
    bpy.context.view_layer.objects.active = sources[0]
    bpy.context.scene.qelt_lod.levels = LEVELS
    if bpy.ops.object.qelt_generate_lods() != {"FINISHED"}:
        raise RuntimeError("Generate LODs did not finish")

    # Each level a step to the right of the one before.
    width = max(o.dimensions.x for o in sources)
    columns = [sources]
    for k in range(1, len(LEVELS.split(",")) + 1):
        columns.append([bpy.data.objects["%s_LOD%d" % (o.name, k)] for o in sources])
        for level in columns[-1]:
            level.location.x += 1.1 * width * k
    for k, column in enumerate(columns):
        print("render_pirate: %s: %d triangles" % ("source" if k == 0 else "LOD%d" % k,
                                                   sum(triangles(o) for o in column)))
    # Workbench shows a material's viewport colour; the importer sets the
    # node tree's base colour from the .mtl.
    for material in bpy.data.materials:
        node = material.node_tree.nodes.get("Principled BSDF") if material.use_nodes else None
        if node:
            material.diffuse_color = node.inputs["Base Color"].default_value
    render.workbench_render(png_path, "MATERIAL", (1200, 400))


if __name__ == "__main__":
    argv = sys.argv[sys.argv.index("--") + 1:]
    main(*(os.path.abspath(a) for a in argv[:3]))

# Generate LODs beside Blender's Decimate on rigged characters: what each
# can produce, and how far each level's surface lies from the source; and
# beside the front end's own files of one level (--separate) made from the
# add-on's hand-over file with the add-on's options.
#
#   blender -b --factory-startup --python bench/blender_addon/decimate.py -- ADDON.zip FILE.glb|character ...
#
# Deviation: the farthest any source vertex lies from the level's surface
# (all meshes of the character together, at rest), relative to the longest
# side of the source's bounding box, as qelt-lod-mesh's summary measures
# it. Border: edges on the open borders of the level's meshes, and how many
# of them another mesh of the level also has (a border no other mesh shares
# is a crack where the source had none).
import os
import shutil
import subprocess
import sys
import tempfile

import bpy
import numpy as np
from mathutils import Vector
from mathutils.bvhtree import BVHTree

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "tests", "blender_addon"))
sys.path.insert(0, os.path.join(here, "..", "..", "quality"))

RATIOS = (0.5, 0.25, 0.1)


def rest_meshes(objects):
    """Per object: world positions and triangles of its mesh as evaluated
    with every modifier but the armature (the rig at rest)."""
    out = []
    depsgraph = bpy.context.evaluated_depsgraph_get()
    for obj in objects:
        evaluated = obj.evaluated_get(depsgraph)
        mesh = evaluated.to_mesh()
        mesh.calc_loop_triangles()
        co = np.empty(3 * len(mesh.vertices), dtype=np.float64)
        mesh.vertices.foreach_get("co", co)
        m = np.array(obj.matrix_world)
        co = co.reshape(-1, 3) @ m[:3, :3].T + m[:3, 3]
        tris = np.empty(3 * len(mesh.loop_triangles), dtype=np.int64)
        mesh.loop_triangles.foreach_get("vertices", tris)
        out.append((co, tris.reshape(-1, 3)))
        evaluated.to_mesh_clear()
    return out


def deviation(source, level, extent):
    points, polys, offset = [], [], 0
    for co, tris in level:
        points.extend(Vector(p) for p in co.tolist())
        polys.extend((tris + offset).tolist())
        offset += len(co)
    tree = BVHTree.FromPolygons(points, polys)
    worst = 0.0
    for co, _ in source:
        for p in co.tolist():
            found = tree.find_nearest(Vector(p))
            if found[0] is not None:
                worst = max(worst, found[3])
    return worst / extent


def borders(level):
    sets = []
    for co, tris in level:
        count = {}
        for t in tris.tolist():
            for a, b in ((t[0], t[1]), (t[1], t[2]), (t[2], t[0])):
                key = (min(a, b), max(a, b))
                count[key] = count.get(key, 0) + 1
        r = np.round(co, 5)
        sets.append({tuple(sorted((tuple(r[a]), tuple(r[b])))) for (a, b), n in count.items() if n == 1})
    total = sum(len(s) for s in sets)
    shared = sum(len(s & set().union(*(t for j, t in enumerate(sets) if j != i))) for i, s in enumerate(sets))
    return total, shared


def separate_levels(meshes):
    """Per level: (world positions, triangles) of each mesh in the front
    end's file of that level, made from the add-on's hand-over file."""
    from qelt_lod import handover, levels, run
    folder = tempfile.mkdtemp()
    try:
        front_end, tool, update_tool = run.find_programs()
        path, _ = handover.write_handover(meshes, folder, False, False)
        out = os.path.join(folder, "out")
        arguments = [a for a in run.level_arguments(bpy.context.scene.qelt_lod) if a != "--source-vertex-ids"]
        subprocess.run([front_end, "--tool", tool, "--update-tool", update_tool, "--separate", "-o", out]
                       + arguments + [path], check=True, stdout=subprocess.DEVNULL)
        chain = []
        for k in range(len(RATIOS)):
            document, buffers = levels.read_gltf(os.path.join(out, "selection_lod%d.gltf" % (k + 1)))
            level = []
            for mesh in document["meshes"]:
                co, tris = [], []
                for primitive in mesh["primitives"]:
                    tris.append(levels.read_accessor(document, buffers, primitive["indices"]).reshape(-1, 3)
                                .astype(np.int64) + sum(len(c) for c in co))
                    co.append(levels.read_accessor(document, buffers, primitive["attributes"]["POSITION"]))
                level.append((np.concatenate(co).astype(np.float64), np.concatenate(tris)))
            chain.append(level)
        return chain
    finally:
        shutil.rmtree(folder)


def rig_rest(meshes, rest):
    for obj in meshes:
        for m in obj.modifiers:
            if m.type == "ARMATURE":
                m.show_viewport = not rest
    bpy.context.view_layer.update()


def load(asset):
    bpy.ops.wm.read_factory_settings(use_empty=True)
    if asset == "character":
        import character
        rig, body, head = character.build(segments=96, rings=64)
        for obj in (body, head):
            for key in obj.data.shape_keys.key_blocks:
                key.value = 0.0
        return os.path.basename(asset), [body, head]
    import blender_scene
    objects = blender_scene.import_file(asset)
    bpy.context.view_layer.update()
    return os.path.splitext(os.path.basename(asset))[0], [o for o in objects if o.type == "MESH"]


def measure(asset, zip_path):
    name, meshes = load(asset)
    bpy.ops.preferences.addon_install(filepath=zip_path, overwrite=True)
    bpy.ops.preferences.addon_enable(module="qelt_lod")
    rig_rest(meshes, True)
    source = rest_meshes(meshes)
    allco = np.concatenate([co for co, _ in source])
    extent = float((allco.max(axis=0) - allco.min(axis=0)).max())
    source_tris = sum(len(t) for _, t in source)
    keys = sum(len(o.data.shape_keys.key_blocks) - 1 for o in meshes if o.data.shape_keys)
    print("\n%s: %d meshes, %d triangles, %d shape keys" % (name, len(meshes), source_tris, keys))
    print("| level | ratio | ours: triangles | deviation | border edges (shared) | front end's file: deviation | "
          "Decimate: triangles | deviation | border edges (shared) | Decimate applied? |")
    print("| --- | --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | --- |")

    for o in bpy.context.view_layer.objects:
        o.select_set(o in meshes)
    bpy.context.view_layer.objects.active = meshes[0]
    bpy.context.scene.qelt_lod.levels = ",".join(map(str, RATIOS))
    assert bpy.ops.object.qelt_generate_lods() == {"FINISHED"}
    ours = [[bpy.data.objects["%s_LOD%d" % (o.name, k + 1)] for o in meshes] for k in range(len(RATIOS))]
    source_border = borders(source)
    files = separate_levels(meshes)
    for k, ratio in enumerate(RATIOS):
        rig_rest(ours[k], True)
        level = rest_meshes(ours[k])
        ours_row = (sum(len(t) for _, t in level), deviation(source, level, extent), borders(level))
        for obj in meshes:
            mod = obj.modifiers.new("Decimate", "DECIMATE")
            mod.ratio = ratio
        bpy.context.view_layer.update()
        decimated = rest_meshes(meshes)
        dec_row = (sum(len(t) for _, t in decimated), deviation(source, decimated, extent), borders(decimated))
        applied = "yes"
        if keys:
            try:
                bpy.context.view_layer.objects.active = meshes[0]
                with bpy.context.temp_override(object=meshes[0], active_object=meshes[0]):
                    bpy.ops.object.modifier_apply(modifier="Decimate")
            except RuntimeError as e:
                applied = "no: " + str(e).strip().splitlines()[-1].replace("Error: ", "")
        for obj in meshes:
            if "Decimate" in obj.modifiers:
                obj.modifiers.remove(obj.modifiers["Decimate"])
        print("| %d | %g | %d | %.5f | %d (%d) | %.5f | %d | %.5f | %d (%d) | %s |" % (
            k + 1, ratio, ours_row[0], ours_row[1], ours_row[2][0], ours_row[2][1],
            deviation(source, files[k], extent), dec_row[0], dec_row[1], dec_row[2][0], dec_row[2][1], applied))
    print("source border edges (shared): %d (%d)" % source_border)


if __name__ == "__main__":
    argv = sys.argv[sys.argv.index("--") + 1:]
    for asset in argv[1:]:
        measure(asset, os.path.abspath(argv[0]))

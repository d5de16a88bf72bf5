# Times "Generate LODs" against qelt-lod-mesh alone on the same levels, on a
# 100k-triangle rigged character (two meshes, shape keys).
#
#   scripts/blender_addon_bench.sh [ROUNDS]
import os
import statistics
import subprocess
import sys
import tempfile
import time

import bpy

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "tests", "blender_addon"))
import character  # noqa: E402

LEVELS = "0.5,0.25,0.1"


def triangles(objects):
    total = 0
    for obj in objects:
        obj.data.calc_loop_triangles()
        total += len(obj.data.loop_triangles)
    return total


def remove_levels():
    for obj in [o for o in bpy.data.objects if "_LOD" in o.name]:
        mesh = obj.data
        bpy.data.objects.remove(obj)
        bpy.data.meshes.remove(mesh)


def time_addon(objects, rounds):
    times = []
    for _ in range(rounds):
        remove_levels()
        names = {o.name for o in objects}
        for o in bpy.context.view_layer.objects:
            o.select_set(o.name in names)
        bpy.context.view_layer.objects.active = objects[0]
        start = time.perf_counter()
        assert bpy.ops.object.qelt_generate_lods() == {"FINISHED"}
        times.append(time.perf_counter() - start)
    return times


def time_cli(objects, rounds):
    from qelt_lod import handover, run
    front_end, tool, update_tool = run.find_programs()
    folder = tempfile.mkdtemp()
    path, _ = handover.write_handover(objects, folder, False, False)
    times = []
    for k in range(rounds):
        out = os.path.join(folder, "out%d" % k)
        start = time.perf_counter()
        subprocess.run([front_end, "--tool", tool, "--update-tool", update_tool, "-o", out, "--lods", LEVELS]
                       + ["--source-vertex-ids", "--vertex-encoding", "float", path], check=True,
                       stdout=subprocess.DEVNULL)
        times.append(time.perf_counter() - start)
    return times


def main(zip_path, rounds):
    bpy.ops.wm.read_factory_settings(use_empty=True)
    bpy.ops.preferences.addon_install(filepath=zip_path, overwrite=True)
    bpy.ops.preferences.addon_enable(module="qelt_lod")
    bpy.context.scene.qelt_lod.levels = LEVELS
    rig, body, head = character.build(segments=320, rings=160)
    objects = [body, head]
    print("character: %d triangles in Body and Head, %d shape keys each, levels %s, %d rounds" % (
        triangles(objects), len(body.data.shape_keys.key_blocks), LEVELS, rounds))
    print("| run | median s | min s | max s | add-on / CLI (medians) |")
    print("| --- | ---: | ---: | ---: | ---: |")
    for case in ("Head with custom normals", "no custom normals"):
        if case == "no custom normals":
            with bpy.context.temp_override(object=head, active_object=head):
                bpy.ops.mesh.customdata_custom_splitnormals_clear()
        cli = time_cli(objects, rounds)
        addon = time_addon(objects, rounds)
        ratio = statistics.median(addon) / statistics.median(cli)
        for name, t in (("qelt-lod-mesh on the hand-over file", cli), ("Generate LODs (add-on)", addon)):
            print("| %s, %s | %.3f | %.3f | %.3f | %s |" % (name, case, statistics.median(t), min(t), max(t),
                                                         "%.2f" % ratio if "add-on" in name else ""))


if __name__ == "__main__":
    argv = sys.argv[sys.argv.index("--") + 1:]
    main(os.path.abspath(argv[0]), int(argv[1]) if len(argv) > 1 else 5)

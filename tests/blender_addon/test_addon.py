# The Blender add-on, headless: installs it from the built zip, builds the
# test character (character.py), runs "Generate LODs" with three levels and
# checks what artists rely on. Undo and the modal run need a window:
# ui_test.py.
#
#   BLENDER_USER_SCRIPTS=TMP blender -b --factory-startup --python-exit-code 1 \
#       --python tests/blender_addon/test_addon.py -- ADDON.zip [--render PNG]
import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import traceback

import bpy
import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import character  # noqa: E402

LEVELS = (0.5, 0.25, 0.1)
results = {"passed": 0, "failed": 0}


def check(name, condition, detail=""):
    if condition:
        results["passed"] += 1
    else:
        results["failed"] += 1
        print("FAIL: %s%s" % (name, (": " + detail) if detail else ""))


def case(function):
    """Runs one group of checks; an exception fails it without stopping the rest."""
    try:
        function()
    except Exception:
        results["failed"] += 1
        print("FAIL: %s raised" % function.__name__)
        traceback.print_exc()


def array(collection, key, width, dtype=np.float32):
    out = np.empty(len(collection) * width, dtype=dtype)
    collection.foreach_get(key, out)
    return out.reshape(len(collection), width) if width > 1 else out


def fingerprint(obj):
    """Everything a run must leave alone on a source object."""
    mesh = obj.data
    keys = {k.name: array(k.data, "co", 3).tobytes() for k in mesh.shape_keys.key_blocks} if mesh.shape_keys else {}
    groups = [sorted((g.group, g.weight) for g in v.groups) for v in mesh.vertices]
    uvs = {layer.name: array(layer.data, "uv", 2).tobytes() for layer in mesh.uv_layers}
    return (obj.name, mesh.name, array(mesh.vertices, "co", 3).tobytes(), array(mesh.loops, "vertex_index", 1, np.int32).tobytes(),
            len(mesh.polygons), keys, groups, uvs, [(m.name, m.type) for m in obj.modifiers],
            obj.parent.name if obj.parent else None, [g.name for g in obj.vertex_groups],
            sorted(a.name for a in mesh.attributes), tuple(map(tuple, obj.matrix_world)))


def vertex_map(level, source):
    """Source vertex of each level vertex, by exact rest position (the test
    character has no two vertices at one place within a mesh)."""
    where = {tuple(co): i for i, co in enumerate(array(source.data.vertices, "co", 3).tolist())}
    return np.array([where[tuple(co)] for co in array(level.data.vertices, "co", 3).tolist()])


def triangles(obj):
    obj.data.calc_loop_triangles()
    return len(obj.data.loop_triangles)


def levels_of(name):
    return [bpy.data.objects.get("%s_LOD%d" % (name, k + 1)) for k in range(len(LEVELS))]


def run_operator():
    try:
        return bpy.ops.object.qelt_generate_lods(), ""
    except RuntimeError as e:
        return {"CANCELLED"}, str(e)


def select(objects):
    for o in bpy.context.view_layer.objects:
        o.select_set(o in objects)
    bpy.context.view_layer.objects.active = objects[0]


def boundary_edges(obj):
    """The open border's edges as pairs of rounded positions."""
    mesh = obj.data
    count = {}
    for poly in mesh.polygons:
        for key in poly.edge_keys:
            count[key] = count.get(key, 0) + 1
    co = array(mesh.vertices, "co", 3)
    return {tuple(sorted((tuple(np.round(co[a], 6)), tuple(np.round(co[b], 6)))))
            for (a, b), n in count.items() if n == 1}


def evaluated_positions(obj):
    evaluated = obj.evaluated_get(bpy.context.evaluated_depsgraph_get())
    mesh = evaluated.to_mesh()
    co = array(mesh.vertices, "co", 3)
    evaluated.to_mesh_clear()
    return co


def main(zip_path, render_path):
    bpy.ops.wm.read_factory_settings(use_empty=True)
    bpy.ops.preferences.addon_install(filepath=zip_path, overwrite=True)
    bpy.ops.preferences.addon_enable(module="qelt_lod")
    import qelt_lod
    from qelt_lod import generate, handover, levels as level_module, run

    rig, body, head = character.build()
    sources = {"Body": body, "Head": head}
    before = {name: fingerprint(o) for name, o in sources.items()}
    source_triangles = sum(triangles(o) for o in sources.values())
    settings = bpy.context.scene.qelt_lod
    settings.levels = ", ".join(str(r) for r in LEVELS)
    select([rig])  # the armature stands for the meshes it deforms
    status, message = run_operator()
    check("the operator finishes", status == {"FINISHED"}, message)

    def made_levels():
        for name in sources:
            collection = bpy.data.collections.get(name + "_LODs")
            check("collection %s_LODs" % name, collection is not None)
            for k, level in enumerate(levels_of(name)):
                check("%s_LOD%d exists in its collection" % (name, k + 1),
                      level is not None and collection is not None and level.name in collection.objects)
        for k, ratio in enumerate(LEVELS):
            made = sum(triangles(levels_of(name)[k]) for name in sources)
            target = ratio * source_triangles
            check("level %d within 10%% of its target" % (k + 1), abs(made - target) <= 0.1 * target,
                  "%d triangles for %d" % (made, target))

    def per_vertex_data_kept():
        for name, source in sources.items():
            for level in levels_of(name):
                kept = vertex_map(level, source)
                check("%s: vertex order kept" % level.name, np.all(np.diff(kept) > 0))
                source_keys, level_keys = source.data.shape_keys.key_blocks, level.data.shape_keys.key_blocks
                check("%s: shape keys" % level.name, [k.name for k in level_keys] == [k.name for k in source_keys])
                for key in source_keys:
                    same = np.array_equal(array(level_keys[key.name].data, "co", 3), array(key.data, "co", 3)[kept])
                    check("%s: shape key %s equal on kept vertices" % (level.name, key.name), same)
                    check("%s: shape key %s value" % (level.name, key.name), level_keys[key.name].value == key.value)
                check("%s: vertex groups" % level.name,
                      [g.name for g in level.vertex_groups] == [g.name for g in source.vertex_groups])
                weights_equal = all(
                    sorted((g.group, g.weight) for g in level.data.vertices[i].groups) ==
                    sorted((g.group, g.weight) for g in source.data.vertices[kept[i]].groups)
                    for i in range(len(kept)))
                check("%s: vertex group weights equal on kept vertices" % level.name, weights_equal)
                tint = np.array_equal(array(level.data.attributes["Tint"].data, "color", 4),
                                      array(source.data.attributes["Tint"].data, "color", 4)[kept])
                check("%s: point colour attribute" % level.name, tint)
                check("%s: UV maps" % level.name,
                      [u.name for u in level.data.uv_layers] == [u.name for u in source.data.uv_layers])
                # Every level corner's UVs are those of a source corner of its vertex.
                for layer in source.data.uv_layers:
                    source_uv = array(layer.data, "uv", 2)
                    source_vertex = array(source.data.loops, "vertex_index", 1, np.int32)
                    allowed = {(int(v), tuple(uv)) for v, uv in zip(source_vertex, source_uv.tolist())}
                    level_uv = array(level.data.uv_layers[layer.name].data, "uv", 2)
                    level_vertex = kept[array(level.data.loops, "vertex_index", 1, np.int32)]
                    check("%s: UV map %s from the source's corners" % (level.name, layer.name),
                          all((int(v), tuple(uv)) in allowed for v, uv in zip(level_vertex, level_uv.tolist())))
                check("%s: materials" % level.name,
                      [m.name for m in level.data.materials] == [m.name for m in source.data.materials])
                used = set(array(level.data.polygons, "material_index", 1, np.int32).tolist())
                check("%s: both materials used" % level.name, used == set(range(len(source.data.materials))))
                modifiers = [(m.type, m.object) for m in level.modifiers]
                check("%s: Armature modifier" % level.name, modifiers == [("ARMATURE", rig)])
                check("%s: parent" % level.name, level.parent == rig)

    def custom_normals():
        head_normals = np.empty(3 * len(head.data.loops), dtype=np.float32)
        for level in levels_of("Head"):
            check("%s has custom normals" % level.name, level.data.has_custom_normals)
            level.data.calc_normals_split()
            head.data.calc_normals_split()
            head.data.loops.foreach_get("normal", head_normals)
            kept = vertex_map(level, head)
            source_vertex = array(head.data.loops, "vertex_index", 1, np.int32)
            by_vertex = {}
            for v, n in zip(source_vertex, head_normals.reshape(-1, 3)):
                by_vertex.setdefault(int(v), []).append(n)
            level_normals = array(level.data.loops, "normal", 3)
            level_vertex = kept[array(level.data.loops, "vertex_index", 1, np.int32)]
            # Custom normals are stored relative to each corner's smooth
            # normal; a level's differ, so the stored value is re-encoded.
            worst = max(min(np.abs(n - m).max() for m in by_vertex[int(v)]) for v, n in zip(level_vertex, level_normals))
            check("%s: corner normals are the source's" % level.name, worst < 1e-2, "off by %g" % worst)

    def deforms_with_the_rig():
        pose = rig.pose.bones["upper"]
        pose.rotation_mode = "XYZ"
        pose.rotation_euler = (0.6, 0.0, 0.3)
        bpy.context.view_layer.update()
        for name, source in sources.items():
            posed_source = evaluated_positions(source)
            for level in levels_of(name):
                kept = vertex_map(level, source)
                posed = evaluated_positions(level)
                rest = array(level.data.vertices, "co", 3)
                moved = np.abs(posed - rest).max()
                check("%s: a posed frame deforms it" % level.name, moved > 0.1, "moved %g" % moved)
                check("%s: deformed as the source's vertices" % level.name,
                      np.allclose(posed, posed_source[kept], atol=1e-5))
        pose.rotation_euler = (0.0, 0.0, 0.0)
        bpy.context.view_layer.update()

    def closed_border():
        for k, (body_level, head_level) in enumerate(zip(levels_of("Body"), levels_of("Head"))):
            a, b = boundary_edges(body_level), boundary_edges(head_level)
            check("level %d: no crack between Body and Head" % (k + 1), a == b and len(a) > 0,
                  "%d border edges on Body, %d on Head, %d shared" % (len(a), len(b), len(a & b)))

    def sources_unchanged():
        for name, source in sources.items():
            check("%s unchanged" % name, fingerprint(source) == before[name])

    def same_triangles_as_the_front_end():
        # The front end run by hand on the add-on's hand-over file: the
        # level objects hold exactly its triangles.
        folder = tempfile.mkdtemp()
        try:
            front_end, tool = run.find_programs()
            path, meshes = handover.write_handover([body, head], folder, False, False)
            out = os.path.join(folder, "out")
            subprocess.run([front_end, "--tool", tool, "-o", out, "--lods", ",".join(map(str, LEVELS)),
                            "--keep-vertices", "--vertex-encoding", "float", path],
                           check=True, stdout=subprocess.DEVNULL)
            chains = level_module.level_loops(os.path.join(out, "selection_lods.gltf"), meshes, len(LEVELS))
            for source, chain in zip(meshes, chains):
                loop_vertex = source.loop_vertex
                for k, (loops, _) in enumerate(chain):
                    expected = sorted(tuple(sorted(t)) for t in loop_vertex[loops].tolist())
                    level = levels_of(source.obj.name)[k]
                    kept = vertex_map(level, source.obj)
                    made = sorted(tuple(sorted(kept[list(p.vertices)].tolist())) for p in level.data.polygons)
                    check("%s: the front end's triangles" % level.name, made == expected)
        finally:
            shutil.rmtree(folder)

    def exports():
        folder = tempfile.mkdtemp()
        try:
            level = levels_of("Body")[1]
            select([level, rig])
            gltf = os.path.join(folder, "level.gltf")
            bpy.ops.export_scene.gltf(filepath=gltf, export_format="GLTF_SEPARATE", use_selection=True)
            with open(gltf) as f:
                document = json.load(f)
            primitive = document["meshes"][0]["primitives"][0]
            check("glTF: the level's shape keys as morph targets",
                  len(primitive.get("targets", [])) == len(level.data.shape_keys.key_blocks) - 1)
            check("glTF: skinned", "skins" in document and "JOINTS_0" in primitive["attributes"])
            fbx = os.path.join(folder, "level.fbx")
            bpy.ops.export_scene.fbx(filepath=fbx, use_selection=True)
            with open(fbx, "rb") as f:
                data = f.read()
            check("FBX: written with the level's shape keys", data.startswith(b"Kaydara FBX Binary") and b"Bulge" in data)
        finally:
            shutil.rmtree(folder)

    for group in (made_levels, per_vertex_data_kept, custom_normals, deforms_with_the_rig, closed_border,
                  sources_unchanged, same_triangles_as_the_front_end, exports):
        case(group)

    if render_path:
        import render
        render.side_by_side([rig, body, head], [levels_of("Body"), levels_of("Head")], render_path)


    def failures():
        # Each failure is one Blender report line and leaves nothing behind.
        select([body])
        fake = tempfile.mkdtemp()
        try:
            front_end, _ = run.find_programs()
            shutil.copy(front_end, os.path.join(fake, "qelt-lod-mesh"))
            failing_tool = os.path.join(fake, "qelt-character-lod")
            with open(failing_tool, "w") as f:
                f.write("#!/bin/sh\necho 'qelt-character-lod: request header is invalid' >&2\nexit 2\n")
            os.chmod(failing_tool, stat.S_IRWXU)
            empty = tempfile.mkdtemp(dir=fake)
            preferences = bpy.context.preferences.addons["qelt_lod"].preferences
            cases = [
                ("the tool fails", fake, "0.5", "qelt-lod-mesh: "),
                ("the programs are missing", empty, "0.5", "qelt-lod-mesh and qelt-character-lod not found in"),
                ("a level out of range", "", "1.5", "qelt-lod-mesh: "),
                ("no level", "", " , ", "give at least one level"),
            ]
            temp_before = set(os.listdir(tempfile.gettempdir()))
            for name, folder, levels_text, start in cases:
                preferences.programs_folder = folder
                settings.levels = levels_text
                objects_before = len(bpy.data.objects)
                status, message = run_operator()
                line = message.split("Error: ", 1)[-1].strip()
                check("%s: cancelled" % name, status == {"CANCELLED"})
                check("%s: one line from the programs" % name,
                      line.startswith(start) and "\n" not in line and "Traceback" not in message, repr(message))
                check("%s: nothing made" % name, len(bpy.data.objects) == objects_before)
            preferences.programs_folder = ""
            settings.levels = ", ".join(str(r) for r in LEVELS)
            left = [n for n in set(os.listdir(tempfile.gettempdir())) - temp_before if n.startswith("qelt_lod_")]
            check("no temporary folder left", left == [], ", ".join(left))
        finally:
            shutil.rmtree(fake)

    def cancelling():
        select([body, head])
        objects_before = len(bpy.data.objects)
        job = generate.Job(bpy.context, settings)
        job.cancel()
        check("cancel ends the run", job.run.poll() is not None)
        check("cancel removes the hand-over files", not os.path.exists(job.folder))
        check("cancel makes nothing", len(bpy.data.objects) == objects_before)

    def other_settings():
        # Triangle counts, normals and skin weights weighed, each mesh
        # alone; a second run replaces the first's levels.
        settings.level_kind, settings.levels = "TRIANGLES", "700, 300"
        settings.normal_weight, settings.skin_weight, settings.group = 0.5, 1.0, "MESH"
        select([body, head])
        status, message = run_operator()
        check("other settings: finishes", status == {"FINISHED"}, message)
        for k, target in enumerate((700, 300)):
            made = sum(triangles(bpy.data.objects["%s_LOD%d" % (n, k + 1)]) for n in sources)
            check("other settings: level %d within 10%% of %d" % (k + 1, target), abs(made - target) <= 0.1 * target,
                  str(made))
        left = sorted(o.name for o in bpy.data.objects if "_LOD" in o.name)
        check("other settings: earlier levels replaced", left == ["Body_LOD1", "Body_LOD2", "Head_LOD1", "Head_LOD2"],
              ", ".join(left))
        settings.level_kind, settings.levels = "RATIOS", ", ".join(str(r) for r in LEVELS)
        settings.normal_weight, settings.skin_weight, settings.group = 0.0, 0.0, "SKIN"

    case(failures)
    case(cancelling)
    case(other_settings)
    check("the add-on unregisters", bpy.ops.preferences.addon_disable(module="qelt_lod") == {"FINISHED"}
          and not hasattr(bpy.types.Scene, "qelt_lod") and qelt_lod is not None)


if __name__ == "__main__":
    argv = sys.argv[sys.argv.index("--") + 1:] if "--" in sys.argv else []
    render_to = argv[argv.index("--render") + 1] if "--render" in argv else None
    main(os.path.abspath(argv[0]), render_to)
    print("blender_addon: %d passed, %d failed" % (results["passed"], results["failed"]))
    sys.exit(1 if results["failed"] else 0)

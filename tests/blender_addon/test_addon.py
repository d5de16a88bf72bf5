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


def nearest(by_vertex, vertices, values):
    """The farthest any value lies from the nearest value its vertex has in
    BY_VERTEX (vertex: (n, width) array)."""
    return max((np.abs(by_vertex[int(v)] - x).max(axis=1).min() for v, x in zip(vertices, values)), default=0.0)


def front_end_levels(handover, level_module, run, sources, settings):
    """The front end run by hand on the add-on's hand-over file with the
    add-on's options: per level object name, the source vertices it keeps
    (ascending), their moved positions (object space), its triangles as
    sets of source vertices, and per source vertex the UVs and normals of
    its corners."""
    folder = tempfile.mkdtemp()
    try:
        front_end, tool, update_tool = run.find_programs()
        path, meshes = handover.write_handover(sources, folder, False, False)
        out = os.path.join(folder, "out")
        subprocess.run([front_end, "--tool", tool, "--update-tool", update_tool, "-o", out]
                       + run.level_arguments(settings) + [path],
                       check=True, stdout=subprocess.DEVNULL)
        chains = level_module.level_corners(os.path.join(out, "selection_lods.gltf"), meshes, len(LEVELS))
    finally:
        shutil.rmtree(folder)
    expected = {}
    for source, chain in zip(meshes, chains):
        to_local = np.linalg.inv(np.array(source.obj.matrix_world))
        for k, corners in enumerate(chain):
            vertex = source.loop_vertex[corners.loops]
            proper = (vertex[:, 0] != vertex[:, 1]) & (vertex[:, 1] != vertex[:, 2]) & (vertex[:, 0] != vertex[:, 2])
            flat = np.repeat(proper, 3)
            corner_vertex = vertex[proper].ravel()
            kept = np.unique(corner_vertex)
            local = corners.positions[flat].astype(np.float64) @ to_local[:3, :3].T + to_local[:3, 3]
            first = {}
            for v, co in zip(corner_vertex.tolist(), local):
                first.setdefault(v, co)

            def per_vertex(values):
                grouped = {}
                for v, x in zip(corner_vertex.tolist(), values):
                    grouped.setdefault(v, []).append(x)
                return {v: np.array(x) for v, x in grouped.items()}
            uvs = []
            for uv in corners.uvs:
                uv = uv[flat].copy()
                uv[:, 1] = np.float32(1.0) - uv[:, 1]
                uvs.append(per_vertex(uv))
            normals = None
            if corners.normals is not None:
                n = corners.normals[flat].astype(np.float64) @ np.array(source.obj.matrix_world)[:3, :3]
                normals = per_vertex(n / np.linalg.norm(n, axis=1)[:, None])
            expected["%s_LOD%d" % (source.obj.name, k + 1)] = {
                "kept": kept, "positions": np.array([first[v] for v in kept.tolist()]),
                "triangles": sorted(tuple(sorted(t)) for t in vertex[proper].tolist()), "uvs": uvs, "normals": normals}
    return expected


def skinned(obj, rig, rest):
    """REST (object space) deformed by RIG's pose through OBJ's vertex
    groups, as the Armature modifier does (weights normalised)."""
    to_rig = np.array(rig.matrix_world.inverted() @ obj.matrix_world)
    from_rig = np.linalg.inv(to_rig)
    x = rest @ to_rig[:3, :3].T + to_rig[:3, 3]
    total, weight = np.zeros_like(x), np.zeros(len(x))
    for group in obj.vertex_groups:
        bone = rig.pose.bones.get(group.name)
        if bone is None:
            continue
        m = np.array(bone.matrix @ rig.data.bones[group.name].matrix_local.inverted())
        w = np.zeros(len(x))
        for v in obj.data.vertices:
            for g in v.groups:
                if g.group == group.index:
                    w[v.index] = g.weight
        total += w[:, None] * (x @ m[:3, :3].T + m[:3, 3])
        weight += w
    moved = np.where(weight[:, None] > 0, total / np.maximum(weight, 1e-12)[:, None], x)
    return moved @ from_rig[:3, :3].T + from_rig[:3, 3]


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
    expected = front_end_levels(handover, level_module, run, [body, head], settings)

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
                front = expected[level.name]
                kept, co = front["kept"], array(level.data.vertices, "co", 3)
                check("%s: the front end's vertices" % level.name, len(co) == len(kept))
                worst = np.abs(co - front["positions"]).max()
                check("%s: vertices where the front end moved them" % level.name, worst < 1e-6, "off by %g" % worst)
                source_keys, level_keys = source.data.shape_keys.key_blocks, level.data.shape_keys.key_blocks
                check("%s: shape keys" % level.name, [k.name for k in level_keys] == [k.name for k in source_keys])
                source_basis = array(source_keys[0].data, "co", 3)[kept]
                check("%s: basis key at the moved vertices" % level.name,
                      np.array_equal(array(level_keys[0].data, "co", 3), co))
                for key in source_keys:
                    offset = array(level_keys[key.name].data, "co", 3) - co
                    worst = np.abs(offset - (array(key.data, "co", 3)[kept] - source_basis)).max()
                    check("%s: shape key %s offsets kept" % (level.name, key.name), worst < 1e-6, "off by %g" % worst)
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
                # Every level corner's UVs are those the front end gave a
                # corner of its vertex.
                level_vertex = kept[array(level.data.loops, "vertex_index", 1, np.int32)]
                for layer, uvs in zip(source.data.uv_layers, front["uvs"]):
                    level_uv = array(level.data.uv_layers[layer.name].data, "uv", 2)
                    worst = nearest(uvs, level_vertex, level_uv)
                    check("%s: UV map %s as the front end moved it" % (level.name, layer.name), worst < 1e-6,
                          "off by %g" % worst)
                check("%s: materials" % level.name,
                      [m.name for m in level.data.materials] == [m.name for m in source.data.materials])
                used = set(array(level.data.polygons, "material_index", 1, np.int32).tolist())
                check("%s: both materials used" % level.name, used == set(range(len(source.data.materials))))
                modifiers = [(m.type, m.object) for m in level.modifiers]
                check("%s: Armature modifier" % level.name, modifiers == [("ARMATURE", rig)])
                check("%s: parent" % level.name, level.parent == rig)

    def custom_normals():
        for level in levels_of("Head"):
            check("%s has custom normals" % level.name, level.data.has_custom_normals)
            front = expected[level.name]
            check("%s: the front end's normals handed over" % level.name, front["normals"] is not None)
            level.data.calc_normals_split()
            level_normals = array(level.data.loops, "normal", 3)
            level_vertex = front["kept"][array(level.data.loops, "vertex_index", 1, np.int32)]
            # Custom normals are stored relative to each corner's smooth
            # normal; a level's differ, so the stored value is re-encoded.
            worst = nearest(front["normals"], level_vertex, level_normals)
            check("%s: corner normals are the front end's" % level.name, worst < 1e-2, "off by %g" % worst)

    def deforms_with_the_rig():
        # At rest (shape keys mixed, the rig's modifier off), then posed:
        # each level deforms as its vertex groups say, by the sum that
        # gives the source's own posed vertices.
        objects = list(sources.values()) + [level for name in sources for level in levels_of(name)]
        for obj in objects:
            obj.modifiers["Armature"].show_viewport = False
        bpy.context.view_layer.update()
        rest = {obj.name: evaluated_positions(obj) for obj in objects}
        for obj in objects:
            obj.modifiers["Armature"].show_viewport = True
        pose = rig.pose.bones["upper"]
        pose.rotation_mode = "XYZ"
        pose.rotation_euler = (0.6, 0.0, 0.3)
        bpy.context.view_layer.update()
        for obj in objects:
            posed = evaluated_positions(obj)
            moved = np.abs(posed - rest[obj.name]).max()
            check("%s: a posed frame deforms it" % obj.name, moved > 0.1, "moved %g" % moved)
            worst = np.abs(posed - skinned(obj, rig, rest[obj.name])).max()
            check("%s: deformed as its vertex groups say" % obj.name, worst < 1e-5, "off by %g" % worst)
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
        # The level objects hold exactly the triangles of the front end run
        # by hand on the add-on's hand-over file.
        for name in sources:
            for level in levels_of(name):
                kept = expected[level.name]["kept"]
                made = sorted(tuple(sorted(kept[list(p.vertices)].tolist())) for p in level.data.polygons)
                check("%s: the front end's triangles" % level.name, made == expected[level.name]["triangles"])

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
            # Moved levels are made by the update tool (the filter only
            # balances levels between meshes), so that is the one that fails.
            front_end, tool, _ = run.find_programs()
            shutil.copy(front_end, os.path.join(fake, "qelt-lod-mesh"))
            shutil.copy(tool, os.path.join(fake, "qelt-character-lod"))
            failing_tool = os.path.join(fake, "qelt-character-lod-update")
            with open(failing_tool, "w") as f:
                f.write("#!/bin/sh\necho 'qelt-character-lod-update: request header is invalid' >&2\nexit 2\n")
            os.chmod(failing_tool, stat.S_IRWXU)
            empty = tempfile.mkdtemp(dir=fake)
            preferences = bpy.context.preferences.addons["qelt_lod"].preferences
            cases = [
                ("the tool fails", fake, "0.5", "qelt-lod-mesh: "),
                ("the programs are missing", empty, "0.5", "qelt-lod-mesh, qelt-character-lod and qelt-character-lod-update not found in"),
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

    def by_pixel_error():
        # The front end chooses how many levels: as many objects as its
        # summary has levels, each at most 3/4 of the one before (a little
        # over where the meshes' shares round).
        settings.pixel_error = 4.0
        select([rig])
        status, message = run_operator()
        check("pixel error: finishes", status == {"FINISHED"}, message)
        folder = tempfile.mkdtemp()
        try:
            front_end, tool, update_tool = run.find_programs()
            path, _ = handover.write_handover([body, head], folder, False, False)
            summary = os.path.join(folder, "summary.json")
            subprocess.run([front_end, "--tool", tool, "--update-tool", update_tool, "-o", os.path.join(folder, "out"),
                            "--json=" + summary]
                           + run.level_arguments(settings) + [path], check=True, stdout=subprocess.DEVNULL)
            with open(summary) as f:
                count = len(json.load(f)["inputs"][0]["levels"])
        finally:
            shutil.rmtree(folder)
        made = sorted(o.name for o in bpy.data.objects if "_LOD" in o.name)
        expected = sorted("%s_LOD%d" % (n, k + 1) for n in sources for k in range(count))
        check("pixel error: a level object per level chosen", count >= 2 and made == expected,
              "%d levels; %s" % (count, ", ".join(made)))
        before_count = source_triangles
        for k in range(count):
            level_triangles = sum(triangles(bpy.data.objects["%s_LOD%d" % (n, k + 1)]) for n in sources)
            check("pixel error: level %d at most 3/4 of the one before" % (k + 1),
                  level_triangles <= 0.8 * before_count, "%d after %d" % (level_triangles, before_count))
            before_count = level_triangles
        settings.pixel_error = 0.0

    case(failures)
    case(cancelling)
    case(other_settings)
    case(by_pixel_error)
    check("the add-on unregisters", bpy.ops.preferences.addon_disable(module="qelt_lod") == {"FINISHED"}
          and not hasattr(bpy.types.Scene, "qelt_lod") and qelt_lod is not None)


if __name__ == "__main__":
    argv = sys.argv[sys.argv.index("--") + 1:] if "--" in sys.argv else []
    render_to = argv[argv.index("--render") + 1] if "--render" in argv else None
    main(os.path.abspath(argv[0]), render_to)
    print("blender_addon: %d passed, %d failed" % (results["passed"], results["failed"]))
    sys.exit(1 if results["failed"] else 0)

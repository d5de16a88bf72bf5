# Reads an FBX chain back with Blender's FBX importer and prints what it
# became, one fact a line, for the front end's test (fbx_chain_test.cpp):
#
#   empty NAME PARENT CHILD,CHILD,...    (children in name order)
#   mesh NAME PARENT TRIANGLES SHAPE_KEYS ARMATURE
#   bones ARMATURE BONE,BONE,...
#   take NAME FIRST_FRAME LAST_FRAME
#   pose TAKE BONE moves|still           (its own pose, against its parent, at
#                                         some frame of the take against the first)
#   deforms TAKE MESH yes|no             (the same for its vertices, skinned)
#
#   blender -b --factory-startup --python-exit-code 1 --python fbx_chain_check.py -- FILE.fbx
import sys

import bpy


def parent_of(obj):
    return obj.parent.name if obj.parent else "-"


def world_vertices(obj):
    mesh = obj.evaluated_get(bpy.context.evaluated_depsgraph_get()).to_mesh()
    points = [tuple(round(c, 5) for c in obj.matrix_world @ v.co) for v in mesh.vertices]
    obj.evaluated_get(bpy.context.evaluated_depsgraph_get()).to_mesh_clear()
    return points


def main(path):
    bpy.ops.wm.read_factory_settings(use_empty=True)
    bpy.ops.import_scene.fbx(filepath=path)
    scene = bpy.context.scene
    objects = sorted(scene.objects, key=lambda o: o.name)
    for obj in objects:
        if obj.type == "EMPTY":
            children = ",".join(sorted(c.name for c in obj.children)) or "-"
            print("empty %s %s %s" % (obj.name, parent_of(obj), children))
        elif obj.type == "MESH":
            keys = len(obj.data.shape_keys.key_blocks) - 1 if obj.data.shape_keys else 0
            armature = [m.object.name for m in obj.modifiers if m.type == "ARMATURE" and m.object]
            triangles = sum(len(p.vertices) - 2 for p in obj.data.polygons)
            print("mesh %s %s %d %d %s" % (obj.name, parent_of(obj), triangles, keys, (armature or ["-"])[0]))
        elif obj.type == "ARMATURE":
            print("bones %s %s" % (obj.name, ",".join(sorted(b.name for b in obj.data.bones))))
    meshes = [o for o in objects if o.type == "MESH"]
    # The importer makes an action per take and thing it drives, named
    # "THING|TAKE": the object's name, or its shape keys' ("Key").
    actions = {a.name: a for a in bpy.data.actions}
    takes = sorted({name.split("|", 1)[1] for name in actions if "|" in name})
    things = [(o, o.name) for o in objects]
    things += [(o.data.shape_keys, o.data.shape_keys.name) for o in meshes if o.data.shape_keys]
    for take in takes:
        first, last = 1e9, -1e9
        for thing, name in things:
            action = actions.get(name + "|" + take)
            if thing.animation_data is None:
                thing.animation_data_create()
            thing.animation_data.action = action
            if action is not None:
                first, last = min(first, action.frame_range[0]), max(last, action.frame_range[1])
        print("take %s %g %g" % (take, first, last))
        poses, shapes = {}, {}
        for frame in range(int(first), int(last) + 1):
            scene.frame_set(frame)
            for arm in (o for o in objects if o.type == "ARMATURE"):
                for bone in arm.pose.bones:
                    poses.setdefault(bone.name, []).append(bone.matrix_basis.copy())
            for mesh in meshes:
                shapes.setdefault(mesh.name, []).append(world_vertices(mesh))
        for name, (a, *rest) in sorted(poses.items()):
            moved = any(abs(a[i][j] - b[i][j]) > 1e-4 for b in rest for i in range(4) for j in range(4))
            print("pose %s %s %s" % (take, name, "moves" if moved else "still"))
        for name, (a, *rest) in sorted(shapes.items()):
            print("deforms %s %s %s" % (take, name, "yes" if any(a != b for b in rest) else "no"))

if __name__ == "__main__":
    main(sys.argv[sys.argv.index("--") + 1])

# Imports glTF files in Blender and lists what each became: objects (with
# their parent, mesh, vertex and polygon counts, armature modifier), meshes
# and armatures. Fails when a node named NAME_LODk has no object, or a level
# object lacks its LOD0's armature or shape keys, or a file's animations
# made no action.
#
#   blender -b --factory-startup --python tests/blender/import_levels.py -- FILE [FILE ...]
import json
import sys

import bpy
import numpy

# Debian's Blender 3.4 glTF importer still uses numpy.bool, which numpy 1.24
# removed; the alias lets it run with the numpy Debian ships.
if not hasattr(numpy, "bool"):
    numpy.bool = bool


def import_file(path):
    bpy.ops.wm.read_factory_settings(use_empty=True)
    bpy.ops.import_scene.gltf(filepath=path)
    objects = []
    for obj in sorted(bpy.data.objects, key=lambda o: o.name):
        row = {"name": obj.name, "type": obj.type,
               "parent": obj.parent.name if obj.parent else None,
               "in_scene": obj.name in bpy.context.scene.objects}
        if obj.type == "MESH":
            row["mesh"] = obj.data.name
            row["vertices"] = len(obj.data.vertices)
            row["polygons"] = len(obj.data.polygons)
            row["armature"] = [m.object.name for m in obj.modifiers if m.type == "ARMATURE" and m.object]
            row["shape_keys"] = len(obj.data.shape_keys.key_blocks) if obj.data.shape_keys else 0
        objects.append(row)
    return {"file": path, "objects": objects, "meshes": len(bpy.data.meshes),
            "armatures": len(bpy.data.armatures), "actions": len(bpy.data.actions)}


def gltf_json(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] == b"glTF":
        length = int.from_bytes(data[12:16], "little")
        data = data[20:20 + length]
    return json.loads(data)


def lod_names(path):
    # The level names the file's nodes carry, read from its JSON.
    return [n["name"] for n in gltf_json(path).get("nodes", []) if "_LOD" in n.get("name", "")]


def level_faults(path, report):
    """What a level object lacks that its LOD0 has: the armature, shape
    keys; and actions when the file has animations."""
    faults = []
    by_name = {o["name"]: o for o in report["objects"]}
    for name in lod_names(path):
        base, level = name.rsplit("_LOD", 1)
        lod0, obj = by_name.get(base + "_LOD0"), by_name.get(name)
        if level == "0" or not lod0 or not obj or lod0["type"] != "MESH":
            continue
        if obj["type"] != "MESH" or bool(obj["armature"]) != bool(lod0["armature"]):
            faults.append(name + ": not skinned as its LOD0")
        elif obj["shape_keys"] != lod0["shape_keys"]:
            faults.append(f"{name}: {obj['shape_keys']} shape keys, its LOD0 {lod0['shape_keys']}")
    if gltf_json(path).get("animations") and report["actions"] == 0:
        faults.append("no action imported")
    return faults


def main(files):
    failed = False
    for path in files:
        report = import_file(path)
        print(json.dumps(report, indent=1))
        # Blender keeps a glTF node's name for its object unless a mesh
        # node under a skin also gets an armature object of that name.
        names = {o["name"] for o in report["objects"]}
        missing = [n for n in lod_names(path) if n not in names]
        if missing:
            print("MISSING levels in %s: %s" % (path, ", ".join(missing)))
            failed = True
        for fault in level_faults(path, report):
            print("FAULT in %s: %s" % (path, fault))
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    argv = sys.argv[sys.argv.index("--") + 1:] if "--" in sys.argv else []
    sys.exit(main(argv))

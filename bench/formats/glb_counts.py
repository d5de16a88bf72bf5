# What a .glb holds, from its JSON alone: triangles of the finest level
# (nodes no MSFT_lod names as a coarser level), joints of its skins,
# animations and morph targets.
import json
import struct


def glb_json(path):
    with open(path, "rb") as f:
        head = f.read(20)
        magic, _, _, length, kind = struct.unpack("<4sIIII", head)
        if magic != b"glTF" or kind != 0x4E4F534A:
            raise ValueError(f"{path}: not a .glb")
        return json.loads(f.read(length))


def glb_counts(path):
    gltf = glb_json(path)
    coarser = set()
    for node in gltf.get("nodes", []):
        coarser.update(node.get("extensions", {}).get("MSFT_lod", {}).get("ids", []))
    accessors = gltf.get("accessors", [])
    triangles, targets = 0, 0
    for i, node in enumerate(gltf.get("nodes", [])):
        if "mesh" not in node or i in coarser:
            continue
        primitives = gltf["meshes"][node["mesh"]]["primitives"]
        for p in primitives:
            if p.get("mode", 4) != 4:
                continue
            corners = accessors[p["indices"]]["count"] if "indices" in p else accessors[p["attributes"]["POSITION"]]["count"]
            triangles += corners // 3
        targets += max((len(p.get("targets", [])) for p in primitives), default=0)
    joints = set()
    for skin in gltf.get("skins", []):
        joints.update(skin["joints"])
    return {"triangles": triangles, "joints": len(joints), "animations": len(gltf.get("animations", [])),
            "morph_targets": targets}

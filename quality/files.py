"""Triangle counts of level files as the files hold them (OBJ, binary glTF,
PLY), shared by the benchmark's runners."""
import json
import struct


def glb_json(path):
    data = open(path, "rb").read()
    length = struct.unpack_from("<I", data, 12)[0]
    return json.loads(data[20:20 + length])


def drawn_primitives(path):
    """Triangle count of each (node, primitive) a binary glTF draws."""
    doc = glb_json(path)
    out = []
    for node in doc.get("nodes", []):
        if "mesh" not in node:
            continue
        for prim in doc["meshes"][node["mesh"]]["primitives"]:
            if prim.get("mode", 4) == 4:
                acc = doc["accessors"][prim["indices"]] if "indices" in prim else \
                    doc["accessors"][prim["attributes"]["POSITION"]]
                out.append(acc["count"] // 3)
    return out


def ply_faces(path):
    with open(path, "rb") as f:
        for line in f:
            words = line.split()
            if words[:2] == [b"element", b"face"]:
                return int(words[2])
            if words[:1] == [b"end_header"]:
                break
    return 0


def count_triangles(path):
    """Triangles in an OBJ, PLY or binary glTF level, as drawn."""
    if path.endswith(".obj"):
        count = 0
        for line in open(path, errors="replace"):
            if line.startswith("f "):
                count += len(line.split()) - 3
        return count
    if path.endswith(".ply"):
        return ply_faces(path)
    return sum(drawn_primitives(path))

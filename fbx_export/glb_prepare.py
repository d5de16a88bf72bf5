# The one-file LOD chain that qelt-lod-mesh wrote, made ready for Blender's
# glTF importer before lods_to_fbx.py imports it. Plain Python (no bpy), so
# it also runs outside Blender.
#
# Two edits, both in the file's JSON and binary chunk:
# - Every node of a level group (a node with MSFT_lod and the nodes it
#   lists) is renamed to a token (node_token), and so is its mesh
#   (mesh_token; a mesh two such nodes show is copied, so each has its own),
#   so that the script finds its object whatever Blender does to names
#   (63-byte limit, ".001" on a clash): the object of the node's name, or,
#   where the importer moved a skinned mesh off an animated node onto an
#   object of its own (the node left as an Empty), of the mesh's name. The
#   names the nodes had are handed back.
# - Animations are made complete: every node property that some animation
#   drives is driven by each of them, held at the node's own value where
#   the animation leaves it alone, and a first animation, REST_ANIMATION,
#   holds every such property at that value. glTF leaves an undriven
#   property at the node's value, but in Blender it keeps whatever the last
#   action set, so without this a take would inherit the one before it, and
#   the file's pose would be a frame of an animation instead of the rest.
import json
import struct

GLB_MAGIC = b"glTF"
JSON_CHUNK = 0x4E4F534A
BIN_CHUNK = 0x004E4942
FLOAT = 5126
REST_ANIMATION = "qelt-lod-mesh rest pose"
LOD_EXTENSION = "MSFT_lod"
PATH_TYPES = {"translation": "VEC3", "rotation": "VEC4", "scale": "VEC3", "weights": "SCALAR"}


class PrepareError(Exception):
    """The file is not the one-file chain this expects."""


def node_token(node):
    return "qelt-lod-node-%d" % node


def mesh_token(node):
    return "qelt-lod-mesh-%d" % node


def read_glb(data):
    """The JSON document and binary chunk of GLB bytes."""
    if len(data) < 20 or data[:4] != GLB_MAGIC:
        raise PrepareError("not a binary glTF file")
    length, kind = struct.unpack_from("<II", data, 12)
    if kind != JSON_CHUNK or 20 + length > len(data):
        raise PrepareError("binary glTF file without its JSON chunk")
    doc = json.loads(data[20:20 + length].decode("utf-8"))
    at = 20 + length
    binary = b""
    if at + 8 <= len(data):
        length, kind = struct.unpack_from("<II", data, at)
        if kind == BIN_CHUNK and at + 8 + length <= len(data):
            binary = data[at + 8:at + 8 + length]
    return doc, bytearray(binary)


def padded(chunk, fill):
    return chunk + fill * (-len(chunk) % 4)


def write_glb(doc, binary):
    text = padded(json.dumps(doc, separators=(",", ":")).encode("utf-8"), b" ")
    chunks = struct.pack("<II", len(text), JSON_CHUNK) + text
    if binary:
        binary = padded(bytes(binary), b"\0")
        chunks += struct.pack("<II", len(binary), BIN_CHUNK) + binary
    return GLB_MAGIC + struct.pack("<II", 2, 12 + len(chunks)) + chunks


def level_groups(doc):
    """Per node with MSFT_lod: its index, then those of its levels."""
    groups = []
    for index, node in enumerate(doc.get("nodes", [])):
        ids = node.get("extensions", {}).get(LOD_EXTENSION, {}).get("ids")
        if ids:
            groups.append([index] + list(ids))
    return groups


def rename_levels(doc, groups):
    """Gives the groups' nodes and their meshes their tokens; returns the
    names the nodes had."""
    nodes, meshes = doc["nodes"], doc.get("meshes", [])
    names, renamed = {}, set()
    for group in groups:
        for index in group:
            node = nodes[index]
            names[index] = node.get("name", "")
            node["name"] = node_token(index)
            if "mesh" not in node:
                raise PrepareError("level node %r shows no mesh" % names[index])
            if node["mesh"] in renamed:
                meshes.append(dict(meshes[node["mesh"]]))
                node["mesh"] = len(meshes) - 1
            renamed.add(node["mesh"])
            meshes[node["mesh"]]["name"] = mesh_token(index)
    return names


class FloatData:
    """Floats appended to the binary chunk in one new buffer view, as
    accessors."""

    def __init__(self, doc, binary):
        buffers = doc.get("buffers", [])
        if binary is None or not buffers or "uri" in buffers[0]:
            raise PrepareError("binary glTF file whose first buffer is not its binary chunk")
        self.doc, self.binary = doc, binary
        self.values = []

    def accessor(self, values, kind):
        accessors = self.doc.setdefault("accessors", [])
        accessor = {"bufferView": len(self.doc.setdefault("bufferViews", [])),
                    "byteOffset": 4 * len(self.values), "componentType": FLOAT,
                    "count": len(values) // {"SCALAR": 1, "VEC3": 3, "VEC4": 4}[kind], "type": kind}
        if kind == "SCALAR" and len(values) == 1:
            accessor["min"], accessor["max"] = [values[0]], [values[0]]
        self.values.extend(values)
        accessors.append(accessor)
        return len(accessors) - 1

    def finish(self):
        if not self.values:
            return
        self.binary.extend(b"\0" * (-len(self.binary) % 4))
        self.doc["bufferViews"].append({"buffer": 0, "byteOffset": len(self.binary),
                                        "byteLength": 4 * len(self.values)})
        self.binary.extend(struct.pack("<%df" % len(self.values), *self.values))
        self.doc["buffers"][0]["byteLength"] = len(self.binary)


def rest_value(doc, node, path):
    """The value a node holds when no animation drives path, or None when it
    is not one this can tell (a node given by a matrix)."""
    if path == "weights":
        mesh = doc.get("meshes", [])[node["mesh"]] if "mesh" in node else None
        if mesh is None:
            return None
        targets = len(mesh["primitives"][0].get("targets", [])) if mesh.get("primitives") else 0
        return list(node.get("weights") or mesh.get("weights") or [0.0] * targets) or None
    if "matrix" in node:
        return None
    return list(node.get(path, {"translation": [0, 0, 0], "rotation": [0, 0, 0, 1], "scale": [1, 1, 1]}[path]))


def start_time(doc, animation):
    accessors = doc.get("accessors", [])
    times = [accessors[s["input"]].get("min", [0.0])[0] for s in animation.get("samplers", [])]
    return min(times) if times else 0.0


def complete_animations(doc, binary):
    """Adds the held properties and the rest animation (see above)."""
    animations = doc.get("animations", [])
    driven = []
    for animation in animations:
        for channel in animation.get("channels", []):
            target = channel.get("target", {})
            key = (target.get("node"), target.get("path"))
            if key[0] is not None and key[1] in PATH_TYPES and key not in driven:
                driven.append(key)
    if not driven:
        return
    data = FloatData(doc, binary)
    holds = {}
    for node, path in driven:
        value = rest_value(doc, doc["nodes"][node], path)
        if value is not None:
            holds[(node, path)] = data.accessor([float(v) for v in value], PATH_TYPES[path])
    if not holds:
        return None
    names = {a.get("name") for a in animations}
    rest_name = REST_ANIMATION
    while rest_name in names:
        rest_name += "_"
    rest = {"name": rest_name, "channels": [], "samplers": []}
    for animation in animations + [rest]:
        have = {(c["target"].get("node"), c["target"].get("path")) for c in animation["channels"]}
        time = None
        for key, output in holds.items():
            if key in have:
                continue
            if time is None:
                time = data.accessor([float(start_time(doc, animation))], "SCALAR")
            animation["samplers"].append({"input": time, "output": output, "interpolation": "STEP"})
            animation["channels"].append({"sampler": len(animation["samplers"]) - 1,
                                          "target": {"node": key[0], "path": key[1]}})
    doc["animations"] = [rest] + animations
    data.finish()
    return rest_name


def prepare(data):
    """The edited GLB bytes, the level groups (node indices, LOD0 first),
    the names their nodes had, and the rest animation's name (None when
    there is none: nothing animated, or only nodes given by a matrix)."""
    doc, binary = read_glb(data)
    groups = level_groups(doc)
    if not groups:
        raise PrepareError("the file has no levels of detail (%s)" % LOD_EXTENSION)
    names = rename_levels(doc, groups)
    rest_name = complete_animations(doc, binary)
    return write_glb(doc, binary), groups, names, rest_name

#!/usr/bin/env python3
"""Converts a skinned IQM model (version 2) to a binary glTF in its bind pose.

    iqm_to_glb.py IN.iqm OUT.glb [MESH=IMAGE ...]

One glTF mesh with a primitive per IQM mesh, one skin over all joints, no
animation. MESH=IMAGE gives the base colour image of an IQM mesh (a JPEG or
PNG next to nothing else; it is embedded). IQM is Z-up, glTF is Y-up: the
model is turned so that +Z becomes +Y. Used by quality.sh to bring skinned
characters into the corpus; Blender cannot read IQM.
"""
import json
import os
import struct
import sys

import numpy as np

HEADER_FIELDS = (
    "version filesize flags num_text ofs_text num_meshes ofs_meshes num_vertexarrays "
    "num_vertexes ofs_vertexarrays num_triangles ofs_triangles ofs_adjacency num_joints "
    "ofs_joints num_poses ofs_poses num_anims ofs_anims num_frames num_framechannels "
    "ofs_frames ofs_bounds num_comment ofs_comment num_extensions ofs_extensions"
).split()

FORMATS = {0: np.int8, 1: np.uint8, 2: np.int16, 3: np.uint16, 4: np.int32, 5: np.uint32,
           6: np.float16, 7: np.float32, 8: np.float64}
POSITION, TEXCOORD, NORMAL, BLENDINDEXES, BLENDWEIGHTS = 0, 1, 2, 4, 5

# IQM (x, y, z) -> glTF (x, z, -y)
AXES = np.array([[1, 0, 0], [0, 0, 1], [0, -1, 0]], dtype=np.float64)


def read_iqm(path):
    data = open(path, "rb").read()
    if data[:16] != b"INTERQUAKEMODEL\0":
        sys.exit(f"{path}: not an IQM file")
    h = dict(zip(HEADER_FIELDS, struct.unpack_from("<27I", data, 16)))
    if h["version"] != 2:
        sys.exit(f"{path}: IQM version {h['version']}, expected 2")
    text = data[h["ofs_text"]:h["ofs_text"] + h["num_text"]]

    def name(ofs):
        return text[ofs:text.index(b"\0", ofs)].decode("utf-8", "replace")

    nv = h["num_vertexes"]
    arrays = {}
    for i in range(h["num_vertexarrays"]):
        kind, _flags, fmt, size, ofs = struct.unpack_from("<5I", data, h["ofs_vertexarrays"] + 20 * i)
        arrays[kind] = np.frombuffer(data, FORMATS[fmt], nv * size, ofs).reshape(nv, size)
    tris = np.frombuffer(data, np.uint32, 3 * h["num_triangles"], h["ofs_triangles"]).reshape(-1, 3)
    meshes = []
    for i in range(h["num_meshes"]):
        nm, mat, fv, nvm, ft, nt = struct.unpack_from("<6I", data, h["ofs_meshes"] + 24 * i)
        meshes.append({"name": name(nm), "material": name(mat), "first_vertex": fv,
                       "num_vertexes": nvm, "first_triangle": ft, "num_triangles": nt})
    joints = []
    for i in range(h["num_joints"]):
        vals = struct.unpack_from("<Ii10f", data, h["ofs_joints"] + 48 * i)
        joints.append({"name": name(vals[0]), "parent": vals[1], "t": vals[2:5],
                       "q": vals[5:9], "s": vals[9:12]})
    return arrays, tris, meshes, joints


def quat_matrix(q):
    x, y, z, w = (float(c) for c in q)
    n = (x * x + y * y + z * z + w * w) ** 0.5
    x, y, z, w = x / n, y / n, z / n, w / n
    return np.array([[1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)],
                     [2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)],
                     [2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)]])


def joint_globals(joints):
    """World matrices of the joints' base pose, turned to glTF axes."""
    axes4 = np.eye(4)
    axes4[:3, :3] = AXES
    out = []
    for j in joints:
        local = np.eye(4)
        local[:3, :3] = quat_matrix(j["q"]) * np.array(j["s"])[None, :]
        local[:3, 3] = j["t"]
        world = local if j["parent"] < 0 else out[j["parent"]] @ local
        out.append(world)
    # Change of basis on both sides: the same transform expressed in glTF axes.
    return [axes4 @ m @ axes4.T for m in out]


class Buffer:
    def __init__(self):
        self.blob = bytearray()
        self.views = []
        self.accessors = []

    def view(self, raw, target=None):
        while len(self.blob) % 4:
            self.blob.append(0)
        v = {"buffer": 0, "byteOffset": len(self.blob), "byteLength": len(raw)}
        if target:
            v["target"] = target
        self.blob += raw
        self.views.append(v)
        return len(self.views) - 1

    def accessor(self, arr, kind, component, target=None, bounds=False, normalized=False):
        arr = np.ascontiguousarray(arr)
        a = {"bufferView": self.view(arr.tobytes(), target), "componentType": component,
             "count": int(arr.shape[0]), "type": kind}
        if normalized:
            a["normalized"] = True
        if bounds:
            a["min"] = [float(v) for v in arr.min(axis=0)]
            a["max"] = [float(v) for v in arr.max(axis=0)]
        self.accessors.append(a)
        return len(self.accessors) - 1


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    src, dst = sys.argv[1], sys.argv[2]
    images = dict(arg.split("=", 1) for arg in sys.argv[3:])
    arrays, tris, meshes, joints = read_iqm(src)
    for kind in (POSITION, TEXCOORD, NORMAL, BLENDINDEXES, BLENDWEIGHTS):
        if kind not in arrays:
            sys.exit(f"{src}: vertex array {kind} missing")

    pos = (arrays[POSITION].astype(np.float64) @ AXES.T).astype(np.float32)
    nrm = arrays[NORMAL].astype(np.float64) @ AXES.T
    nrm /= np.maximum(np.linalg.norm(nrm, axis=1, keepdims=True), 1e-12)
    nrm = nrm.astype(np.float32)
    uv = arrays[TEXCOORD].astype(np.float32)
    jnt = arrays[BLENDINDEXES].astype(np.uint16)
    wgt = arrays[BLENDWEIGHTS].astype(np.float32)
    if arrays[BLENDWEIGHTS].dtype == np.uint8:
        wgt /= 255.0
    wgt /= np.maximum(wgt.sum(axis=1, keepdims=True), 1e-12)

    # IQM winds its triangles the other way round from glTF; check on the
    # data itself, by the face normals against the vertex normals.
    a, b, c = pos[tris[:, 0]], pos[tris[:, 1]], pos[tris[:, 2]]
    face = np.cross(b - a, c - a)
    agree = np.einsum("ij,ij->i", face, nrm[tris[:, 0]] + nrm[tris[:, 1]] + nrm[tris[:, 2]])
    if (agree < 0).sum() > (agree > 0).sum():
        tris = tris[:, [0, 2, 1]]

    buf = Buffer()
    attributes = {
        "POSITION": buf.accessor(pos, "VEC3", 5126, 34962, bounds=True),
        "NORMAL": buf.accessor(nrm, "VEC3", 5126, 34962),
        "TEXCOORD_0": buf.accessor(uv, "VEC2", 5126, 34962),
        "JOINTS_0": buf.accessor(jnt, "VEC4", 5123, 34962),
        "WEIGHTS_0": buf.accessor(wgt, "VEC4", 5126, 34962),
    }
    gltf = {"asset": {"version": "2.0", "generator": "qelt quality iqm_to_glb"},
            "scene": 0, "scenes": [{"nodes": []}], "nodes": [], "meshes": [],
            "materials": [], "textures": [], "images": [], "samplers": [{}], "skins": []}
    primitives = []
    for m in meshes:
        part = tris[m["first_triangle"]:m["first_triangle"] + m["num_triangles"]]
        material = {"name": m["name"], "pbrMetallicRoughness": {"metallicFactor": 0.0, "roughnessFactor": 0.8},
                    "doubleSided": True}
        image = images.get(m["name"])
        if image:
            raw = open(image, "rb").read()
            mime = "image/png" if raw[:4] == b"\x89PNG" else "image/jpeg"
            gltf["images"].append({"bufferView": buf.view(raw), "mimeType": mime, "name": m["name"]})
            gltf["textures"].append({"source": len(gltf["images"]) - 1, "sampler": 0})
            material["pbrMetallicRoughness"]["baseColorTexture"] = {"index": len(gltf["textures"]) - 1}
        gltf["materials"].append(material)
        primitives.append({"attributes": attributes, "mode": 4, "material": len(gltf["materials"]) - 1,
                           "indices": buf.accessor(part.astype(np.uint32).reshape(-1), "SCALAR", 5125, 34963)})

    worlds = joint_globals(joints)
    first_joint = 1  # node 0 is the mesh
    gltf["nodes"].append({"name": "body", "mesh": 0, "skin": 0})
    gltf["meshes"].append({"name": "body", "primitives": primitives})
    roots = []
    for i, j in enumerate(joints):
        parent_world = np.eye(4) if j["parent"] < 0 else worlds[j["parent"]]
        local = np.linalg.inv(parent_world) @ worlds[i]
        node = {"name": j["name"], "matrix": [float(v) for v in local.T.reshape(-1)]}
        children = [first_joint + k for k, other in enumerate(joints) if other["parent"] == i]
        if children:
            node["children"] = children
        gltf["nodes"].append(node)
        if j["parent"] < 0:
            roots.append(first_joint + i)
    inverse_bind = np.array([np.linalg.inv(w).T.reshape(-1) for w in worlds], dtype=np.float32)
    gltf["skins"].append({"joints": [first_joint + i for i in range(len(joints))],
                          "inverseBindMatrices": buf.accessor(inverse_bind, "MAT4", 5126)})
    gltf["scenes"][0]["nodes"] = [0] + roots
    for key in ("images", "textures"):
        if not gltf[key]:
            del gltf[key]
    if "textures" not in gltf:
        del gltf["samplers"]
    while len(buf.blob) % 4:
        buf.blob.append(0)
    gltf["buffers"] = [{"byteLength": len(buf.blob)}]
    gltf["bufferViews"] = buf.views
    gltf["accessors"] = buf.accessors
    text = json.dumps(gltf, separators=(",", ":")).encode()
    text += b" " * (-len(text) % 4)
    body = struct.pack("<I4s", len(text), b"JSON") + text + struct.pack("<I4s", len(buf.blob), b"BIN\0") + bytes(buf.blob)
    with open(dst + ".part", "wb") as f:
        f.write(struct.pack("<4sII", b"glTF", 2, 12 + len(body)) + body)
    os.replace(dst + ".part", dst)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Rewrites a binary glTF so that no two triangle corners share a vertex.

    unweld_glb.py IN.glb OUT.glb

Every indexed triangle primitive gets its attributes expanded through its
index list and a new index list 0, 1, 2, ...: the form some exporters write,
where corners that share a position are still separate vertices.
"""
import json
import os
import struct
import sys

import numpy as np

COMPONENTS = {5120: np.int8, 5121: np.uint8, 5122: np.int16, 5123: np.uint16, 5125: np.uint32, 5126: np.float32}
WIDTH = {"SCALAR": 1, "VEC2": 2, "VEC3": 3, "VEC4": 4, "MAT4": 16}


def main():
    src, dst = sys.argv[1], sys.argv[2]
    data = open(src, "rb").read()
    jlen = struct.unpack_from("<I", data, 12)[0]
    doc = json.loads(data[20:20 + jlen])
    bin_start = 20 + jlen + 8
    blob = data[bin_start:bin_start + struct.unpack_from("<I", data, 20 + jlen)[0]]

    def read(index):
        acc = doc["accessors"][index]
        view = doc["bufferViews"][acc["bufferView"]]
        dtype = np.dtype(COMPONENTS[acc["componentType"]])
        width = WIDTH[acc["type"]]
        stride = view.get("byteStride", dtype.itemsize * width)
        start = view.get("byteOffset", 0) + acc.get("byteOffset", 0)
        rows = [np.frombuffer(blob, dtype, width, start + i * stride) for i in range(acc["count"])]
        return np.array(rows, dtype=dtype).reshape(acc["count"], width)

    out = bytearray(blob)
    views, accessors = doc["bufferViews"], doc["accessors"]

    def write(arr, like):
        while len(out) % 4:
            out.append(0)
        views.append({"buffer": 0, "byteOffset": len(out), "byteLength": arr.nbytes})
        out.extend(np.ascontiguousarray(arr).tobytes())
        acc = {k: v for k, v in accessors[like].items() if k not in ("byteOffset", "sparse")}
        acc.update({"bufferView": len(views) - 1, "count": int(arr.shape[0])})
        if "min" in acc:
            acc["min"] = [float(v) for v in arr.min(axis=0)]
            acc["max"] = [float(v) for v in arr.max(axis=0)]
        accessors.append(acc)
        return len(accessors) - 1

    for mesh in doc["meshes"]:
        for prim in mesh["primitives"]:
            if prim.get("mode", 4) != 4 or "indices" not in prim:
                continue
            idx = read(prim["indices"]).reshape(-1).astype(np.int64)
            prim["attributes"] = {name: write(read(a)[idx], a) for name, a in prim["attributes"].items()}
            for target in prim.get("targets", []):
                for name, a in list(target.items()):
                    target[name] = write(read(a)[idx], a)
            seq = np.arange(len(idx), dtype=np.uint32)
            acc = {"bufferView": None, "componentType": 5125, "count": len(idx), "type": "SCALAR"}
            while len(out) % 4:
                out.append(0)
            views.append({"buffer": 0, "byteOffset": len(out), "byteLength": seq.nbytes})
            out.extend(seq.tobytes())
            acc["bufferView"] = len(views) - 1
            accessors.append(acc)
            prim["indices"] = len(accessors) - 1
    while len(out) % 4:
        out.append(0)
    doc["buffers"] = [{"byteLength": len(out)}]
    text = json.dumps(doc, separators=(",", ":")).encode()
    text += b" " * (-len(text) % 4)
    body = struct.pack("<I4s", len(text), b"JSON") + text + struct.pack("<I4s", len(out), b"BIN\0") + bytes(out)
    with open(dst + ".part", "wb") as f:
        f.write(struct.pack("<4sII", b"glTF", 2, 12 + len(body)) + body)
    os.replace(dst + ".part", dst)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Rewrites a binary glTF without its animations (their data stays in the
buffer, unreferenced), for the files whose animations Blender 3.4's glTF
importer fails on (assimp's conversion of B3D: "Unable to add strip").

    no_animation.py IN.glb OUT.glb
"""
import json
import struct
import sys

data = open(sys.argv[1], "rb").read()
length = struct.unpack_from("<I", data, 12)[0]
doc = json.loads(data[20:20 + length])
doc.pop("animations", None)
text = json.dumps(doc, separators=(",", ":")).encode()
text += b" " * (-len(text) % 4)
rest = data[20 + length:]
with open(sys.argv[2], "wb") as f:
    f.write(struct.pack("<III", 0x46546C67, 2, 12 + 8 + len(text) + len(rest)))
    f.write(struct.pack("<II", len(text), 0x4E4F534A))
    f.write(text)
    f.write(rest)

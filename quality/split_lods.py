#!/usr/bin/env python3
"""Picks each level out of a one-file LOD chain (MSFT_lod), as the benchmark
measures it: level K is the file with every LOD0 node showing its K-th
level's mesh; the level nodes themselves keep no mesh, so that each file
draws one level. The buffer is kept whole.

    split_lods.py CHAIN.glb OUT_PREFIX   # writes OUT_PREFIX1.glb, OUT_PREFIX2.glb, ...
"""
import copy
import json
import struct
import sys


def read_glb(path):
    data = open(path, "rb").read()
    length = struct.unpack_from("<I", data, 12)[0]
    return json.loads(data[20:20 + length]), data[20 + length:]


def write_glb(path, doc, rest):
    text = json.dumps(doc, separators=(",", ":")).encode()
    text += b" " * (-len(text) % 4)
    with open(path, "wb") as f:
        f.write(struct.pack("<III", 0x46546C67, 2, 12 + 8 + len(text) + len(rest)))
        f.write(struct.pack("<II", len(text), 0x4E4F534A))
        f.write(text)
        f.write(rest)


def level_doc(doc, k):
    out = copy.deepcopy(doc)
    nodes = out["nodes"]
    groups = [(i, n["extensions"]["MSFT_lod"]["ids"]) for i, n in enumerate(nodes)
              if "MSFT_lod" in n.get("extensions", {})]
    for i, ids in groups:
        node = nodes[i]
        if k > 0:
            shown = nodes[ids[k - 1]]
            for key in ("mesh", "skin", "weights"):
                node.pop(key, None)
                if key in shown:
                    node[key] = shown[key]
        del node["extensions"]["MSFT_lod"]
    for _, ids in groups:
        for j in ids:
            for key in ("mesh", "skin", "weights"):
                nodes[j].pop(key, None)
    out["extensionsUsed"] = [e for e in out.get("extensionsUsed", []) if e != "MSFT_lod"]
    if not out["extensionsUsed"]:
        del out["extensionsUsed"]
    # Channels that drive a level node's morph weights have nothing to drive.
    level_nodes = {j for _, ids in groups for j in ids}
    for animation in out.get("animations", []):
        animation["channels"] = [c for c in animation["channels"] if c["target"].get("node") not in level_nodes]
    return out, len(groups[0][1]) if groups else 0


def main():
    doc, rest = read_glb(sys.argv[1])
    _, levels = level_doc(doc, 0)
    for k in range(1, levels + 1):
        out, _ = level_doc(doc, k)
        write_glb(f"{sys.argv[2]}{k}.glb", out, rest)


if __name__ == "__main__":
    main()

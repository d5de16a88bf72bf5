"""The PLY form MeshLab's quadric edge collapse reads and writes: positions
per vertex, texture coordinates per triangle corner ("wedge" texcoords) and a
material number per triangle. Binary little endian out; binary triangles in.

Material names travel as the "TextureFile" comments, percent-escaped, in
material-number order, so that a simplified file still says which of the
source's materials each triangle uses.
"""
import urllib.parse

import numpy as np

TYPES = {"char": "i1", "int8": "i1", "uchar": "u1", "uint8": "u1", "short": "i2", "int16": "i2",
         "ushort": "u2", "uint16": "u2", "int": "i4", "int32": "i4", "uint": "u4", "uint32": "u4",
         "float": "f4", "float32": "f4", "double": "f8", "float64": "f8"}


def write(path, positions, triangles, wedge_uv, material, names):
    """POSITIONS (n, 3), TRIANGLES (m, 3), WEDGE_UV (m, 6) or None, MATERIAL (m,)."""
    m = len(triangles)
    head = ["ply", "format binary_little_endian 1.0"]
    head += [f"comment TextureFile {urllib.parse.quote(n)}" for n in names]
    head += [f"element vertex {len(positions)}", "property float x", "property float y", "property float z",
             f"element face {m}", "property list uchar int vertex_indices"]
    if wedge_uv is not None:
        head.append("property list uchar float texcoord")
    head += ["property int texnumber", "end_header"]
    face = [("n", "u1"), ("v", "<i4", 3)]
    if wedge_uv is not None:
        face += [("nt", "u1"), ("t", "<f4", 6)]
    face.append(("tex", "<i4"))
    rows = np.zeros(m, dtype=face)
    rows["n"] = 3
    rows["v"] = triangles
    if wedge_uv is not None:
        rows["nt"] = 6
        rows["t"] = wedge_uv
    rows["tex"] = material
    with open(path, "wb") as f:
        f.write(("\n".join(head) + "\n").encode("ascii"))
        f.write(np.asarray(positions, dtype="<f4").tobytes())
        f.write(rows.tobytes())


def read(path):
    """Returns (positions, triangles, wedge_uv or None, material, names)."""
    data = open(path, "rb").read()
    end = data.index(b"end_header") + len(b"end_header")
    end = data.index(b"\n", end) + 1
    lines = data[:end].decode("ascii", "replace").splitlines()
    fmt = next(l.split()[1] for l in lines if l.startswith("format"))
    names, elements = [], []
    for l in lines:
        w = l.split()
        if not w:
            continue
        if w[0] == "comment" and len(w) >= 3 and w[1] == "TextureFile":
            names.append(urllib.parse.unquote(w[2]))
        elif w[0] == "element":
            elements.append((w[1], int(w[2]), []))
        elif w[0] == "property":
            elements[-1][2].append(("list", w[2], w[3], w[4]) if w[1] == "list" else ("one", w[1], w[2]))
    body = data[end:]
    little = fmt == "binary_little_endian"
    if fmt == "ascii":
        raise SystemExit(f"{path}: ASCII PLY is not read here")
    rows = _read_fixed(body, elements, "<" if little else ">")
    if rows is None:
        raise SystemExit(f"{path}: faces other than triangles are not read here")
    return _assemble(rows, names)


def _read_fixed(body, elements, order):
    """Reads binary elements as one array each, taking every list to hold
    triangles (3 indices, 6 texture coordinates); None if one does not."""
    pos = 0
    out = {}
    for name, count, props in elements:
        fields = []
        for k, p in enumerate(props):
            if p[0] == "one":
                fields.append((p[2], order + TYPES[p[1]]))
            else:
                n = 6 if p[3] == "texcoord" else 3
                fields += [(f"count{k}", order + TYPES[p[1]]), (p[3], order + TYPES[p[2]], n)]
        dt = np.dtype(fields)
        if pos + dt.itemsize * count > len(body):
            return None
        rows = np.frombuffer(body, dt, count, pos)
        for k, p in enumerate(props):
            if p[0] == "list" and count and np.any(rows[f"count{k}"] != (6 if p[3] == "texcoord" else 3)):
                return None
        out[name] = rows
        pos += dt.itemsize * count
    return out


def _assemble(out, names):
    v, f = out.get("vertex"), out.get("face")
    positions = np.stack([v["x"], v["y"], v["z"]], axis=1).astype(np.float64)
    fields = f.dtype.names
    key = "vertex_indices" if "vertex_indices" in fields else "vertex_index"
    uv = np.asarray(f["texcoord"], dtype=np.float64) if "texcoord" in fields else None
    mat = np.asarray(f["texnumber"], dtype=np.int64) if "texnumber" in fields else np.zeros(len(f), np.int64)
    return positions, np.asarray(f[key], dtype=np.int64), uv, mat, names

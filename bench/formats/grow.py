# A file N times larger than one of the corpus's, by repeating what it
# holds: an MD5 mesh's mesh blocks, an MD3's surfaces, an IQM's meshes
# with their vertices and triangles. The reading-time
# benchmark reads both and compares.
#   python3 grow.py IN OUT N
import re
import struct
import sys


def grow_md5(text, n):
    blocks = re.findall(r"^mesh \{.*?^\}\s*$", text, flags=re.S | re.M)
    head = text[: text.index(blocks[0])]
    head = re.sub(r"numMeshes \d+", f"numMeshes {len(blocks) * n}", head)
    return head + "\n".join(blocks * n) + "\n"


def grow_md3(data, n):
    surfaces, ofs_surfaces, ofs_end = struct.unpack("<i", data[84:88])[0], *struct.unpack("<ii", data[100:108])
    if max(struct.unpack("<ii", data[92:100])) > ofs_surfaces:
        raise ValueError("frames or tags after the surfaces")
    body = data[ofs_surfaces:ofs_end]
    head = bytearray(data[:ofs_surfaces])
    struct.pack_into("<i", head, 84, surfaces * n)
    struct.pack_into("<i", head, 104, ofs_surfaces + len(body) * n)
    return bytes(head) + body * n


IQM_FORMAT_BYTES = (1, 1, 2, 2, 4, 4, 2, 4, 8)  # byte .. double


def grow_iqm(data, n):
    """The meshes repeated with their vertices and triangles; skeleton and
    animations as they are; adjacency dropped (optional in IQM)."""
    f = list(struct.unpack("<27I", data[16:124]))
    names = ("version filesize flags num_text ofs_text num_meshes ofs_meshes num_vertexarrays num_vertexes "
             "ofs_vertexarrays num_triangles ofs_triangles ofs_adjacency num_joints ofs_joints num_poses ofs_poses "
             "num_anims ofs_anims num_frames num_framechannels ofs_frames ofs_bounds num_comment ofs_comment "
             "num_extensions ofs_extensions").split()
    h = dict(zip(names, f))
    verts, tris = h["num_vertexes"], h["num_triangles"]
    out = bytearray(124)

    def put(block):
        while len(out) % 4:
            out.append(0)
        at = len(out)
        out.extend(block)
        return at

    text = put(data[h["ofs_text"]: h["ofs_text"] + h["num_text"]])
    meshes = bytearray()
    for k in range(n):
        for m in range(h["num_meshes"]):
            name, material, fv, nv, ft, nt = struct.unpack_from("<6I", data, h["ofs_meshes"] + 24 * m)
            meshes += struct.pack("<6I", name, material, fv + k * verts, nv, ft + k * tris, nt)
    arrays = []
    for a in range(h["num_vertexarrays"]):
        kind, flags, fmt, size, offset = struct.unpack_from("<5I", data, h["ofs_vertexarrays"] + 20 * a)
        chunk = data[offset: offset + verts * size * IQM_FORMAT_BYTES[fmt]]
        arrays.append((kind, flags, fmt, size, put(chunk * n)))
    triangles = bytearray()
    for k in range(n):
        for t in range(tris):
            a, b, c = struct.unpack_from("<3I", data, h["ofs_triangles"] + 12 * t)
            triangles += struct.pack("<3I", a + k * verts, b + k * verts, c + k * verts)
    g = dict(h)
    g["ofs_text"] = text
    g["num_meshes"], g["ofs_meshes"] = h["num_meshes"] * n, put(meshes)
    g["ofs_vertexarrays"] = put(b"".join(struct.pack("<5I", *a) for a in arrays))
    g["num_vertexes"], g["num_triangles"], g["ofs_triangles"] = verts * n, tris * n, put(triangles)
    g["ofs_adjacency"] = 0
    g["ofs_joints"] = put(data[h["ofs_joints"]: h["ofs_joints"] + 48 * h["num_joints"]]) if h["num_joints"] else 0
    g["ofs_poses"] = put(data[h["ofs_poses"]: h["ofs_poses"] + 88 * h["num_poses"]]) if h["num_poses"] else 0
    g["ofs_anims"] = put(data[h["ofs_anims"]: h["ofs_anims"] + 20 * h["num_anims"]]) if h["num_anims"] else 0
    frames = 2 * h["num_frames"] * h["num_framechannels"]
    g["ofs_frames"] = put(data[h["ofs_frames"]: h["ofs_frames"] + frames]) if frames else 0
    g["ofs_bounds"] = put(data[h["ofs_bounds"]: h["ofs_bounds"] + 32 * h["num_frames"]]) if h["ofs_bounds"] else 0
    g["num_comment"] = g["ofs_comment"] = g["num_extensions"] = g["ofs_extensions"] = 0
    g["filesize"] = len(out)
    out[0:124] = data[:16] + struct.pack("<27I", *(g[k] for k in names))
    return bytes(out)


def main():
    src, dst, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
    if src.lower().endswith(".md5mesh"):
        with open(src) as f:
            out = grow_md5(f.read(), n)
        with open(dst, "w") as f:
            f.write(out)
    elif src.lower().endswith(".md3"):
        with open(src, "rb") as f:
            out = grow_md3(f.read(), n)
        with open(dst, "wb") as f:
            f.write(out)
    elif src.lower().endswith(".iqm"):
        with open(src, "rb") as f:
            out = grow_iqm(f.read(), n)
        with open(dst, "wb") as f:
            f.write(out)
    else:
        sys.exit(f"grow.py: no way to grow {src}")


main()

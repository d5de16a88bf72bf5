# What an IQM, MD2 or MD3 file declares in its headers, read here with no
# reader of ours or assimp's: triangles, joints, frames (each frame past
# the first is a morph target of the readers' output), animations.
import os
import re
import struct


def iqm_header(path):
    with open(path, "rb") as f:
        data = f.read(124)
    if len(data) < 124 or data[:16] != b"INTERQUAKEMODEL\0":
        raise ValueError("not an IQM file")
    fields = struct.unpack("<27I", data[16:124])
    names = ("version filesize flags num_text ofs_text num_meshes ofs_meshes num_vertexarrays num_vertexes "
             "ofs_vertexarrays num_triangles ofs_triangles ofs_adjacency num_joints ofs_joints num_poses ofs_poses "
             "num_anims ofs_anims num_frames num_framechannels ofs_frames ofs_bounds num_comment ofs_comment "
             "num_extensions ofs_extensions").split()
    return dict(zip(names, fields))


def iqm_counts(path):
    """Triangles and joints of the file; animations of the file and of the
    animation-only .iqm files beside it whose poses fit its joints."""
    h = iqm_header(path)
    anims, unfit = h["num_anims"], 0
    folder = os.path.dirname(path) or "."
    for name in sorted(os.listdir(folder)):
        other = os.path.join(folder, name)
        if not name.lower().endswith(".iqm") or os.path.samefile(other, path):
            continue
        o = iqm_header(other)
        if o["num_meshes"] == 0 and o["num_anims"] > 0:
            if o["num_poses"] == h["num_joints"]:
                anims += o["num_anims"]
            else:
                unfit += 1
    return {"triangles": h["num_triangles"], "joints": h["num_joints"], "animations": anims,
            "morph_targets": 0, "note": f"{unfit} animation files beside with other joints" if unfit else ""}


def _frame_groups(names):
    # Runs of frames whose names agree once trailing digits are dropped.
    groups, last = 0, None
    for n in names:
        stem = re.sub(r"\d+$", "", n)
        if stem != last:
            groups += 1
        last = stem
    return groups


def md2_counts(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"IDP2":
        raise ValueError("not an MD2 file")
    (_, _, _, frame_bytes, _, _, _, tris, _, frames, _, _, _, ofs_frames, _, _) = struct.unpack("<16i", data[4:68])
    names = [data[ofs_frames + i * frame_bytes + 24: ofs_frames + i * frame_bytes + 40].split(b"\0")[0].decode("latin-1")
             for i in range(frames)]
    return {"triangles": tris, "joints": 0, "animations": _frame_groups(names) if frames > 1 else 0,
            "morph_targets": frames - 1, "note": f"{frames} frames"}


def md3_counts(path):
    """One .md3 file alone (no animation.cfg beside it: all frames are one
    animation)."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"IDP3":
        raise ValueError("not an MD3 file")
    frames, _, surfaces, _, _, _, ofs_surfaces, _ = struct.unpack("<8i", data[76:108])
    tris, at = 0, ofs_surfaces
    for _ in range(surfaces):
        _, _, _, s_tris, _, _, _, _, ofs_end = struct.unpack("<9i", data[at + 72: at + 108])
        tris += s_tris
        at += ofs_end
    return {"triangles": tris, "joints": 0, "animations": 1 if frames > 1 else 0,
            "morph_targets": frames - 1, "note": f"{frames} frames, {surfaces} surfaces"}

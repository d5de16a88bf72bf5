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


def iqm_skeleton(path):
    """Per joint its name and parent; per pose its parent."""
    h = iqm_header(path)
    with open(path, "rb") as f:
        data = f.read()
    text = data[h["ofs_text"]: h["ofs_text"] + h["num_text"]]

    def name(at):
        return text[at: text.index(b"\0", at)].decode("latin-1")
    joints = [struct.unpack_from("<Ii", data, h["ofs_joints"] + 48 * j) for j in range(h["num_joints"])]
    poses = [struct.unpack_from("<i", data, h["ofs_poses"] + 88 * p)[0] for p in range(h["num_poses"])]
    return [(name(n), parent) for n, parent in joints], poses


def _fits(animations, model):
    # An animation drives the model's skeleton when its poses' parents are
    # the model's joints' parents (and their names, where it names joints).
    joints, poses = iqm_skeleton(animations)
    model_joints, _ = iqm_skeleton(model)
    if len(poses) != len(model_joints) or [p for _, p in model_joints] != poses:
        return False
    return len(joints) != len(poses) or [n for n, _ in joints] == [n for n, _ in model_joints]


def iqm_counts(path):
    """Triangles and joints of the file; animations of the file and of the
    animation-only .iqm files beside it that drive its skeleton."""
    h = iqm_header(path)
    anims, unfit = h["num_anims"], []
    folder = os.path.dirname(path) or "."
    for name in sorted(os.listdir(folder)):
        other = os.path.join(folder, name)
        if not name.lower().endswith(".iqm") or os.path.samefile(other, path):
            continue
        o = iqm_header(other)
        if o["num_meshes"] == 0 and o["num_anims"] > 0:
            if _fits(other, path):
                anims += o["num_anims"]
            else:
                unfit.append(name)
    return {"triangles": h["num_triangles"], "joints": h["num_joints"], "animations": anims,
            "morph_targets": 0,
            "note": f"animation files beside for another skeleton: {', '.join(unfit)}" if unfit else ""}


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

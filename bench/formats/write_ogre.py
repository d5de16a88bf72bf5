# Writes a rig record (rig_sample.py) as OGRE XML: NAME.mesh.xml (one
# submesh per mesh, bone assignments, a link to the skeleton) and
# NAME.skeleton.xml (bones at rest, the action as tracks of keyframes
# relative to the rest pose, as OGRE keeps them).
import math
import os
from xml.sax.saxutils import quoteattr


def _decompose(m):
    t = [m[0][3], m[1][3], m[2][3]]
    s = [math.sqrt(sum(m[r][c] ** 2 for r in range(3))) or 1.0 for c in range(3)]
    r = [[m[i][j] / s[j] for j in range(3)] for i in range(3)]
    trace = r[0][0] + r[1][1] + r[2][2]
    if trace > 0:
        k = 0.5 / math.sqrt(trace + 1.0)
        q = [0.25 / k, (r[2][1] - r[1][2]) * k, (r[0][2] - r[2][0]) * k, (r[1][0] - r[0][1]) * k]
    elif r[0][0] > r[1][1] and r[0][0] > r[2][2]:
        k = 2.0 * math.sqrt(1.0 + r[0][0] - r[1][1] - r[2][2])
        q = [(r[2][1] - r[1][2]) / k, 0.25 * k, (r[0][1] + r[1][0]) / k, (r[0][2] + r[2][0]) / k]
    elif r[1][1] > r[2][2]:
        k = 2.0 * math.sqrt(1.0 + r[1][1] - r[0][0] - r[2][2])
        q = [(r[0][2] - r[2][0]) / k, (r[0][1] + r[1][0]) / k, 0.25 * k, (r[1][2] + r[2][1]) / k]
    else:
        k = 2.0 * math.sqrt(1.0 + r[2][2] - r[0][0] - r[1][1])
        q = [(r[1][0] - r[0][1]) / k, (r[0][2] + r[2][0]) / k, (r[1][2] + r[2][1]) / k, 0.25 * k]
    return t, q, s  # q as w, x, y, z


def _angle_axis(q):
    w, x, y, z = q
    if w < 0:
        w, x, y, z = -w, -x, -y, -z
    w = min(1.0, w)
    angle = 2.0 * math.acos(w)
    length = math.sqrt(x * x + y * y + z * z)
    return angle, ([x / length, y / length, z / length] if length > 1e-9 else [0.0, 0.0, 1.0])


def _rotation(tag, q):
    angle, axis = _angle_axis(q)
    return f'<{tag} angle="{angle:.6f}"><axis x="{axis[0]:.6f}" y="{axis[1]:.6f}" z="{axis[2]:.6f}"/></{tag}>'


def _conjugate_times(a, b):
    # a^-1 b for unit quaternions (w, x, y, z).
    aw, ax, ay, az = a[0], -a[1], -a[2], -a[3]
    bw, bx, by, bz = b
    return [aw * bw - ax * bx - ay * by - az * bz, aw * bx + ax * bw + ay * bz - az * by,
            aw * by - ax * bz + ay * bw + az * bx, aw * bz + ax * by - ay * bx + az * bw]


def _write_skeleton(record, path):
    with open(path, "w") as out:
        out.write("<skeleton>\n<bones>\n")
        rest = [_decompose(b["rest"]) for b in record["bones"]]
        for i, b in enumerate(record["bones"]):
            t, q, s = rest[i]
            out.write(f'<bone id="{i}" name={quoteattr(b["name"])}><position x="{t[0]:.6f}" y="{t[1]:.6f}" '
                      f'z="{t[2]:.6f}"/>{_rotation("rotation", q)}<scale x="{s[0]:.6f}" y="{s[1]:.6f}" '
                      f'z="{s[2]:.6f}"/></bone>\n')
        out.write("</bones>\n<bonehierarchy>\n")
        for b in record["bones"]:
            if b["parent"] >= 0:
                parent = record["bones"][b["parent"]]["name"]
                out.write(f"<boneparent bone={quoteattr(b['name'])} parent={quoteattr(parent)}/>\n")
        out.write("</bonehierarchy>\n")
        if record["frames"]:
            length = (len(record["frames"]) - 1) / record["fps"]
            out.write(f'<animations>\n<animation name={quoteattr(record["action"])} length="{length:.6f}">\n<tracks>\n')
            for i, b in enumerate(record["bones"]):
                t0, q0, s0 = rest[i]
                out.write(f"<track bone={quoteattr(b['name'])}>\n<keyframes>\n")
                for f, frame in enumerate(record["frames"]):
                    t, q, s = _decompose(frame[i])
                    d = [t[k] - t0[k] for k in range(3)]
                    out.write(f'<keyframe time="{f / record["fps"]:.6f}"><translate x="{d[0]:.6f}" y="{d[1]:.6f}" '
                              f'z="{d[2]:.6f}"/>{_rotation("rotate", _conjugate_times(q0, q))}<scale '
                              f'x="{s[0] / s0[0]:.6f}" y="{s[1] / s0[1]:.6f}" z="{s[2] / s0[2]:.6f}"/></keyframe>\n')
                out.write("</keyframes>\n</track>\n")
            out.write("</tracks>\n</animation>\n</animations>\n")
        out.write("</skeleton>\n")


def write_ogre(record, path):
    """path ends in .mesh.xml; the skeleton goes beside it."""
    stem = os.path.basename(path)[: -len(".mesh.xml")]
    with open(path, "w") as out:
        out.write("<mesh>\n<submeshes>\n")
        for mesh in record["meshes"]:
            out.write(f'<submesh material={quoteattr(mesh["material"])} usesharedvertices="false" '
                      f'use32bitindexes="true" operationtype="triangle_list">\n')
            out.write(f'<faces count="{len(mesh["triangles"])}">\n')
            out.write("".join(f'<face v1="{a}" v2="{b}" v3="{c}"/>\n' for a, b, c in mesh["triangles"]))
            out.write(f'</faces>\n<geometry vertexcount="{len(mesh["positions"])}">\n'
                      '<vertexbuffer positions="true" normals="true" texture_coords="1" texture_coord_dimensions_0="2">\n')
            for p, n, uv in zip(mesh["positions"], mesh["normals"], mesh["uvs"]):
                out.write(f'<vertex><position x="{p[0]:.6f}" y="{p[1]:.6f}" z="{p[2]:.6f}"/>'
                          f'<normal x="{n[0]:.6f}" y="{n[1]:.6f}" z="{n[2]:.6f}"/>'
                          f'<texcoord u="{uv[0]:.6f}" v="{1.0 - uv[1]:.6f}"/></vertex>\n')
            out.write("</vertexbuffer>\n</geometry>\n")
            if record["bones"]:
                out.write("<boneassignments>\n")
                for v, links in enumerate(mesh["weights"]):
                    for b, w in links:
                        out.write(f'<vertexboneassignment vertexindex="{v}" boneindex="{b}" weight="{w:.6f}"/>\n')
                out.write("</boneassignments>\n")
            out.write("</submesh>\n")
        out.write("</submeshes>\n")
        if record["bones"]:
            out.write(f'<skeletonlink name="{stem}.skeleton"/>\n')
        out.write("</mesh>\n")
    if record["bones"]:
        _write_skeleton(record, os.path.join(os.path.dirname(path), stem + ".skeleton.xml"))

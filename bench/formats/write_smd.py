# Writes a rig record (rig_sample.py) as one Valve SMD file: the skeleton at
# time 0 is the rest pose, the action's frames follow as times 1.., then the
# triangles with their corners' bone links.
import math


def _euler_xyz(m):
    # Rotation of matrix m (rows) as SMD's x, y, z angles (R = Rz Ry Rx).
    sy = -m[2][0]
    y = math.asin(max(-1.0, min(1.0, sy)))
    if abs(sy) < 0.99999:
        x = math.atan2(m[2][1], m[2][2])
        z = math.atan2(m[1][0], m[0][0])
    else:
        x = math.atan2(-m[1][2], m[1][1])
        z = 0.0
    return x, y, z


def _unscaled(m):
    cols = [[m[r][c] for r in range(3)] for c in range(3)]
    lengths = [math.sqrt(sum(v * v for v in col)) or 1.0 for col in cols]
    return [[m[r][c] / lengths[c] for c in range(3)] for r in range(3)]


def _pose_line(index, m):
    x, y, z = _euler_xyz(_unscaled(m))
    return f"{index} {m[0][3]:.6f} {m[1][3]:.6f} {m[2][3]:.6f} {x:.6f} {y:.6f} {z:.6f}\n"


def write_smd(record, path):
    bones = record["bones"] or [{"name": "root", "parent": -1, "rest": [[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]]}]
    with open(path, "w") as out:
        out.write("version 1\nnodes\n")
        for i, b in enumerate(bones):
            out.write(f'{i} "{b["name"]}" {b["parent"]}\n')
        out.write("end\nskeleton\ntime 0\n")
        for i, b in enumerate(bones):
            out.write(_pose_line(i, b["rest"]))
        for t, frame in enumerate(record["frames"] if record["bones"] else []):
            out.write(f"time {t + 1}\n")
            for i, m in enumerate(frame):
                out.write(_pose_line(i, m))
        out.write("end\ntriangles\n")
        for mesh in record["meshes"]:
            for tri in mesh["triangles"]:
                out.write(mesh["material"] + ".png\n")
                for v in tri:
                    p, n, uv, links = mesh["positions"][v], mesh["normals"][v], mesh["uvs"][v], mesh["weights"][v]
                    parent = links[0][0] if links else 0
                    text = " ".join(f"{b} {w:.6f}" for b, w in links)
                    out.write(f"{parent} {p[0]:.6f} {p[1]:.6f} {p[2]:.6f} {n[0]:.6f} {n[1]:.6f} {n[2]:.6f} "
                              f"{uv[0]:.6f} {uv[1]:.6f} {len(links)} {text}\n")
        out.write("end\n")

# Writes a rig record (rig_sample.py) as a text DirectX .x file: the joints
# as nested frames, each mesh with normals, uvs, one material and its skin
# weights, and the action as one animation set of matrix keys.


def _matrix(m):
    # .x keeps row vectors: the column-vector matrix written transposed.
    # Always with a decimal point: readers take "1,0" for 1.0.
    return ",".join(f"{m[r][c]:.6f}" for c in range(4) for r in range(4)) + ";;"


def _invert(m):
    # Inverse of an affine 4x4 (rows) whose 3x3 part may scale.
    a = [row[:3] for row in m[:3]]
    det = (a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]))
    inv = [[(a[(c + 1) % 3][(r + 1) % 3] * a[(c + 2) % 3][(r + 2) % 3] -
             a[(c + 1) % 3][(r + 2) % 3] * a[(c + 2) % 3][(r + 1) % 3]) / det for c in range(3)] for r in range(3)]
    t = [-sum(inv[r][k] * m[k][3] for k in range(3)) for r in range(3)]
    return [inv[0] + [t[0]], inv[1] + [t[1]], inv[2] + [t[2]], [0.0, 0.0, 0.0, 1.0]]


def _name(text):
    return "".join(c if c.isalnum() else "_" for c in text)


def _frames(out, record, index, depth):
    bone = record["bones"][index]
    pad = "  " * depth
    out.write(f"{pad}Frame {_name(bone['name'])} {{\n{pad}  FrameTransformMatrix {{ {_matrix(bone['rest'])} }}\n")
    for child, b in enumerate(record["bones"]):
        if b["parent"] == index:
            _frames(out, record, child, depth + 1)
    out.write(f"{pad}}}\n")


def _mesh(out, mesh, record, number):
    count = len(mesh["positions"])
    out.write(f"  Mesh mesh_{number} {{\n    {count};\n")
    out.write(",\n".join(f"    {p[0]:.6f};{p[1]:.6f};{p[2]:.6f};" for p in mesh["positions"]) + ";\n")
    out.write(f"    {len(mesh['triangles'])};\n")
    out.write(",\n".join(f"    3;{a},{b},{c};" for a, b, c in mesh["triangles"]) + ";\n")
    out.write(f"    MeshNormals {{\n      {count};\n")
    out.write(",\n".join(f"      {n[0]:.6f};{n[1]:.6f};{n[2]:.6f};" for n in mesh["normals"]) + ";\n")
    out.write(f"      {len(mesh['triangles'])};\n")
    out.write(",\n".join(f"      3;{a},{b},{c};" for a, b, c in mesh["triangles"]) + ";\n    }\n")
    out.write(f"    MeshTextureCoords {{\n      {count};\n")
    out.write(",\n".join(f"      {u:.6f};{1.0 - v:.6f};" for u, v in mesh["uvs"]) + ";\n    }\n")
    out.write(f"    MeshMaterialList {{\n      1;\n      {len(mesh['triangles'])};\n")
    out.write(",".join("0" for _ in mesh["triangles"]) + ";\n")
    out.write(f"      Material {_name(mesh['material'])} {{ 1.0;1.0;1.0;1.0;; 0.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;;\n"
              f"        TextureFilename {{ \"{mesh['material']}.png\"; }}\n      }}\n    }}\n")
    per_bone = {}
    for v, links in enumerate(mesh["weights"]):
        for b, w in links:
            per_bone.setdefault(b, []).append((v, w))
    if per_bone:
        most = max(len(links) for links in mesh["weights"])
        out.write(f"    XSkinMeshHeader {{ {most}; {most * 3}; {len(per_bone)}; }}\n")
        for b, links in sorted(per_bone.items()):
            bone = record["bones"][b]
            out.write(f"    SkinWeights {{\n      \"{_name(bone['name'])}\";\n      {len(links)};\n")
            out.write("      " + ",".join(str(v) for v, _ in links) + ";\n")
            out.write("      " + ",".join(f"{w:.6f}" for _, w in links) + ";\n")
            out.write(f"      {_matrix(_invert(bone['bind']))}\n    }}\n")
    out.write("  }\n")


def write_x(record, path):
    with open(path, "w") as out:
        out.write("xof 0303txt 0032\n")
        identity = [[1.0 if r == c else 0.0 for c in range(4)] for r in range(4)]
        out.write(f"Frame Root {{\n  FrameTransformMatrix {{ {_matrix(identity)} }}\n")
        for i, b in enumerate(record["bones"]):
            if b["parent"] < 0:
                _frames(out, record, i, 1)
        for number, mesh in enumerate(record["meshes"]):
            _mesh(out, mesh, record, number)
        out.write("}\n")
        if record["frames"] and record["bones"]:
            out.write(f"AnimTicksPerSecond {{ {int(round(record['fps']))}; }}\n")
            out.write(f"AnimationSet {_name(record['action'])} {{\n")
            for i, b in enumerate(record["bones"]):
                out.write(f"  Animation {{\n    {{ {_name(b['name'])} }}\n    AnimationKey {{\n      4;\n"
                          f"      {len(record['frames'])};\n")
                out.write(",\n".join(f"      {t};16;{_matrix(frame[i])}" for t, frame in enumerate(record["frames"])))
                out.write(";\n    }\n  }\n")
            out.write("}\n")

# A file N times larger than one of the corpus's, by repeating what it
# holds: an MD5 mesh's mesh blocks, an MD3's surfaces. The reading-time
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
    else:
        sys.exit(f"grow.py: no way to grow {src}")


main()

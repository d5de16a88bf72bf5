#!/usr/bin/env bash
# qelt-lod-mesh on a folder of small characters: the pirate from examples/
# and scaled copies of it (100 files by default), one batch run against the
# sum of one run per file. Then the size of one-file glTF output against
# the source plus the levels' index data, for the pirate and the skinned
# strip (both as .glb and as .gltf, written by the one-file sample program).
# Prints every command it times and its numbers. Not part of the tests.
#
#   bench/batch_bench.sh [BUILD_DIR [COUNT]]    (default build/release, 100)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
count=${2:-100}
lods="0.5,0.25,0.1"
cmake --build "$build" -j2 --target qelt-lod-mesh qelt_lod_file_sample >/dev/null
mesh="$build/qelt-lod-mesh"
sample="$build/tests/mesh/qelt_lod_file_sample"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The characters: each copy scaled by its own factor, so no two are equal.
mkdir "$work/set"
python3 - "$count" "$work/set" examples/pirate.obj <<'PY'
import sys
count, folder, source = int(sys.argv[1]), sys.argv[2], sys.argv[3]
lines = open(source).read().split("\n")
for n in range(count):
    scale = 1.0 + 0.01 * n
    out = []
    for line in lines:
        if line.startswith("v "):
            x, y, z = (float(v) * scale for v in line.split()[1:4])
            line = "v %.6f %.6f %.6f" % (x, y, z)
        out.append(line)
    open("%s/pirate_%03d.obj" % (folder, n), "w").write("\n".join(out))
PY

now() { date +%s.%N; }
echo "machine: $(nproc) cores; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "files: $count pirates ($(ls "$work/set" | head -1) ...), levels $lods"

echo "single runs: for f in set/*.obj; do $mesh --lods $lods -o single \$f; done"
start=$(now)
for f in "$work"/set/*.obj; do
    "$mesh" --lods "$lods" -o "$work/single" "$f" >/dev/null
done
single=$(echo "$(now) - $start" | bc)

echo "batch run:   $mesh --lods $lods -o batch set"
start=$(now)
"$mesh" --lods "$lods" -o "$work/batch" "$work/set" >/dev/null
batch=$(echo "$(now) - $start" | bc)
printf 'sum of single runs %.2f s, batch %.2f s, ratio %.3f (goal <= 0.6)\n' "$single" "$batch" \
    "$(echo "$batch / $single" | bc -l)"

# One-file sizes: source + 1.1 x the levels' index bytes is the goal.
"$sample" "$work/samples" examples/pirate.obj >/dev/null
echo
echo "one-file size: $mesh --lods $lods --json -o lods SOURCE"
echo "| source | source bytes | output bytes | level index bytes | goal bytes | within |"
echo "|---|---|---|---|---|---|"
for source in strip.glb strip.gltf pirate.glb pirate.gltf; do
    "$mesh" --lods "$lods" --json -o "$work/lods" "$work/samples/$source" > "$work/report.json"
    python3 - "$work/samples/$source" "$work/report.json" <<'PY'
import json, os, sys
source, report = sys.argv[1], json.load(open(sys.argv[2]))["inputs"][0]
# Index widths follow each primitive's vertex count; these have fewer than
# 65,536 vertices per primitive, so 2 bytes an index. A .gltf holds its
# buffer in base64: 4/3 of the bytes.
scale = 4.0 / 3.0 if source.endswith(".gltf") else 1.0
index_bytes = sum(level["triangles"] * 3 * 2 for level in report["levels"])
size, out = os.path.getsize(source), os.path.getsize(report["outputs"][0])
goal = size + 1.1 * index_bytes * scale
print("| %s | %d | %d | %d%s | %d | %s |" % (os.path.basename(source), size, out, index_bytes,
      " (x4/3 in base64)" if scale > 1 else "", goal, "yes" if out <= goal else "NO"))
PY
done

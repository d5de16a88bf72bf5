#!/usr/bin/env bash
# The cost of one 100k-triangle character in qelt-lod-mesh, for sizing a
# farm: a generated torus (224 x 224 quads = 100,352 triangles, with
# texture coordinates and normals, 7.6 MB of OBJ) made into three levels
# with the default options, -j1, timed in wall and CPU time (user +
# system, children included) over ROUNDS runs, with the front end's and
# the tool's peak RSS. Prints the commands and the numbers.
#
#   bench/farm_asset_cost.sh [BUILD_DIR [ROUNDS]]    (default build/release, 5)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/release}")
rounds=${2:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
awk -v n=224 'BEGIN {
    pi = 3.14159265358979
    for (i = 0; i < n; ++i) for (j = 0; j < n; ++j) {
        u = 2 * pi * i / n; v = 2 * pi * j / n
        printf "v %.6f %.6f %.6f\n", (1 + 0.35 * cos(v)) * cos(u), (1 + 0.35 * cos(v)) * sin(u), 0.35 * sin(v)
        printf "vt %.6f %.6f\n", i / n, j / n
        printf "vn %.6f %.6f %.6f\n", cos(v) * cos(u), cos(v) * sin(u), sin(v)
    }
    for (i = 0; i < n; ++i) for (j = 0; j < n; ++j) {
        a = i * n + j + 1; b = ((i + 1) % n) * n + j + 1
        c = ((i + 1) % n) * n + (j + 1) % n + 1; d = i * n + (j + 1) % n + 1
        printf "f %d/%d/%d %d/%d/%d %d/%d/%d\n", a, a, a, b, b, b, c, c, c
        printf "f %d/%d/%d %d/%d/%d %d/%d/%d\n", a, a, a, c, c, c, d, d, d
    }
}' >"$work/torus.obj"
echo "machine: $(nproc) cores; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "asset: $(grep -c '^f ' "$work/torus.obj") triangles, $(stat -c %s "$work/torus.obj") bytes"
cmd=("$build/qelt-lod-mesh" -j1 --lods 0.5,0.25,0.1 --force -o "$work/out" "$work/torus.obj")
echo "\$ ${cmd[*]}   (x $rounds; wall, CPU)"
TIMEFORMAT='%R %U %S'
for r in $(seq "$rounds"); do
    { time "${cmd[@]}" >/dev/null; } 2>&1 | awk '{ printf "round %d: wall %.2f s, cpu %.2f s\n", '"$r"', $1, $2 + $3 }'
done
launch=$build/bench/qelt_bench_launch
if [ -x "$launch" ]; then
    "$launch" "$work/rss" "${cmd[@]}" >/dev/null
    echo "peak RSS, front end and tool (the larger of the process and its children): $(awk '{ printf "%.1f MiB", $2 / 1024 }' "$work/rss")"
fi
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

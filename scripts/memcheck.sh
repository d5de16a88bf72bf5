#!/usr/bin/env bash
# Runs the tool under valgrind memcheck on the success path and on every
# failure path: each diagnostic, read and write failures, and running out of
# memory inside the simplifier. Each run must end with the expected status,
# standard error and standard output, and valgrind must report no error and
# no leak (definite, indirect or possible).
#
#   scripts/memcheck.sh                 explicit-bounds simplifier (preset memcheck)
#   scripts/memcheck.sh --guard-pages   guard-page simplifier, as in release (preset memcheck-guard)
set -euo pipefail
cd "$(dirname "$0")/.."

case "${1:-}" in
"") preset=memcheck bounds=ON ;;
--guard-pages) preset=memcheck-guard bounds=OFF ;;
*)
    echo "usage: scripts/memcheck.sh [--guard-pages]" >&2
    exit 2
    ;;
esac
scripts/setup.sh >/dev/null

build=build/$preset
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" >/dev/null
tool="$build/qelt-character-lod"

work="$build/memcheck-runs"
rm -rf "$work"
mkdir -p "$work"

# The requests, written by node (which the build needs anyway).
node - "$work" <<'JS'
const fs = require('fs');
const dir = process.argv[2];

// A request from its parts; the header counts come from the arrays.
function request({ positions, attributes, A, weights, indices, target, error = 0, options = 0, version = 1 }) {
  const V = positions.length / 3, I = indices.length;
  const values = [...positions, ...attributes, ...weights];
  const b = Buffer.alloc(36 + 4 * (values.length + I));
  b.write('QELTLOD1', 0, 'latin1');
  [version, V, I, A, target ?? I, options].forEach((x, k) => b.writeUInt32LE(x, 8 + 4 * k));
  b.writeFloatLE(error, 32);
  values.forEach((x, k) => b.writeFloatLE(x, 36 + 4 * k));
  indices.forEach((x, k) => b.writeUInt32LE(x, 36 + 4 * (values.length + k)));
  return b;
}

// A wavy n x n vertex grid with A smooth attributes, weights all 1.
function grid(n, A, extra = {}) {
  const positions = [], attributes = [], indices = [];
  for (let y = 0; y < n; ++y)
    for (let x = 0; x < n; ++x) {
      const fx = x / (n - 1), fy = y / (n - 1);
      positions.push(fx, fy, 0.05 * Math.sin(7 * fx) * Math.cos(5 * fy));
      for (let a = 0; a < A; ++a) attributes.push(Math.sin((a + 1) * (fx + 2 * fy)));
    }
  for (let y = 0; y + 1 < n; ++y)
    for (let x = 0; x + 1 < n; ++x) {
      const v = y * n + x;
      indices.push(v, v + 1, v + n, v + 1, v + n + 1, v + n);
    }
  return { positions, attributes, A, weights: Array(A).fill(1), indices, ...extra };
}

const triangle = { positions: [0, 0, 0, 1, 0, 0, 0, 1, 0], attributes: [0.25, 0.5, 0.75], A: 1, weights: [1], indices: [0, 1, 2] };
const small = grid(4, 2);
const edit = (base, f) => { const r = JSON.parse(JSON.stringify(base)); f(r); return r; };
const write = (name, bytes) => fs.writeFileSync(`${dir}/${name}.req`, bytes);

write('triangle', request(triangle));
write('grid_simplified', request(grid(12, 3, { target: 60, error: 0.5, options: 0x41 })));
write('grid_locked_border', request(grid(12, 2, { target: 6, error: 1, options: 0x1 })));
write('empty', Buffer.alloc(0));
write('short_header', request(small).subarray(0, 35));
const magic = request(small); magic[7] = 0x32; write('wrong_magic', magic);
write('version_2', request(edit(small, r => { r.version = 2; })));
const largest = Buffer.alloc(36); largest.write('QELTLOD1', 0, 'latin1');
[1, 1000000, 6000000, 32, 6000000, 0].forEach((x, k) => largest.writeUInt32LE(x, 8 + 4 * k));
write('largest_header_only', largest);
write('one_byte_short', request(small).subarray(0, request(small).length - 1));
write('nan_position', request(edit(small, r => { r.positions[4] = NaN; })));
write('infinite_attribute', request(edit(small, r => { r.attributes[3] = Infinity; })));
write('negative_weight', request(edit(small, r => { r.weights[1] = -1; })));
write('zero_weights', request(edit(small, r => { r.weights = [0, -0]; })));
write('index_at_v', request(edit(small, r => { r.indices[5] = 16; })));
// One triangle twice, in opposite windings: the simplifier removes both.
write('all_collapsed', request({ ...triangle, indices: [0, 1, 2, 0, 2, 1], target: 3, error: 1 }));

// For the memory limit: 90,000 vertices with 32 attributes (14 MiB), whose
// simplification needs several times what reading and decoding need; and
// its twin whose last index is V, refused once decoding has allocated all.
const big = request(grid(300, 32, { target: 26910, error: 0.01, options: 0x41 }));
write('large', big);
const twin = Buffer.from(big); twin.writeUInt32LE(300 * 300, twin.length - 4);
write('large_bad_last_index', twin);
JS

# The log goes to descriptor 9: a --log-file would take descriptor 1 when
# standard output is closed, and the tool would write into the log.
vg=(valgrind --log-fd=9 --leak-check=full --show-leak-kinds=definite,indirect,possible
    --errors-for-leak-kinds=definite,indirect,possible --error-exitcode=99)
if [[ "$bounds" == OFF ]]; then
    # With guard pages, an access of the translated module outside its
    # linear memory hits the reserved no-access range and the fault is the
    # trap (as when its memory cannot grow); memcheck sees an invalid access.
    # The module only ever addresses that reservation, never the heap.
    for size in 1 2 4 8 16; do
        printf '{\n   guard-page trap\n   Memcheck:Addr%s\n   fun:w2c_*\n}\n' "$size"
    done >"$work/guard-pages.supp"
    vg+=(--suppressions="$work/guard-pages.supp")
fi
failures=0

# run_case NAME STATUS MESSAGE INPUT [STDOUT] [DATA_LIMIT_MIB]
#   MESSAGE: the expected diagnostic without the program name, "" for none.
#   INPUT:   a request name, "write-only" (stdin opened for writing only) or
#            "zeros:N" (N zero bytes through a pipe).
#   STDOUT:  file (default; kept and checked), full, closed or gone.
run_case() {
    local name=$1 want_status=$2 message=$3 input=$4 out_mode=${5:-file} limit=${6:-}
    local log="$work/$name.valgrind" out="$work/$name.out" err="$work/$name.err"
    local want_err=""
    [[ -n "$message" ]] && want_err="qelt-character-lod: $message"
    local status=0
    (
        [[ -n "$limit" ]] && ulimit -d $((limit * 1024))
        case "$out_mode" in
        file) exec >"$out" ;;
        full) exec >/dev/full ;;
        closed) exec >&- ;;
        gone)
            # A pipe whose only reader has closed before the run starts.
            rm -f "$work/fifo"
            mkfifo "$work/fifo"
            exec 3<>"$work/fifo"
            exec >"$work/fifo"
            exec 3<&-
            ;;
        esac
        case "$input" in
        write-only) exec "${vg[@]}" "$tool" 0>/dev/null 2>"$err" 9>"$log" ;;
        zeros:*) head -c "${input#zeros:}" /dev/zero | "${vg[@]}" "$tool" 2>"$err" 9>"$log" ;;
        *) exec "${vg[@]}" "$tool" <"$work/$input.req" 2>"$err" 9>"$log" ;;
        esac
    ) || status=$?

    local problems=()
    [[ "$status" == "$want_status" ]] || problems+=("status $status, expected $want_status")
    [[ "$(cat "$err")" == "$want_err" ]] || problems+=("stderr: $(head -c 300 "$err")")
    if [[ "$out_mode" == file ]]; then
        if [[ "$want_status" == 0 ]]; then
            # The same bytes as a run without valgrind.
            "$tool" <"$work/$input.req" | cmp -s - "$out" || problems+=("stdout differs from a native run")
        elif [[ -s "$out" ]]; then
            problems+=("stdout not empty")
        fi
    fi
    grep -q "ERROR SUMMARY: 0 errors" "$log" || problems+=("valgrind reported errors")
    if ((${#problems[@]})); then
        echo "FAIL $name: ${problems[*]} (valgrind log: $log)"
        failures=$((failures + 1))
    else
        echo "ok   $name"
    fi
}

echo "== valgrind memcheck, $tool (QELT_WASM_EXPLICIT_BOUNDS=$bounds)"
run_case triangle 0 "" triangle
run_case grid_simplified 0 "" grid_simplified
run_case grid_locked_border 0 "" grid_locked_border
run_case input_over_256_mib 2 "input exceeds 256 MiB or could not be read" zeros:268435457
run_case unreadable_stdin 2 "input exceeds 256 MiB or could not be read" write-only
run_case empty 2 "request header is invalid" empty
run_case short_header 2 "request header is invalid" short_header
run_case wrong_magic 2 "request header is invalid" wrong_magic
run_case version_2 2 "request limits or simplification settings are invalid" version_2
run_case largest_header_only 2 "request length is not canonical" largest_header_only
run_case one_byte_short 2 "request length is not canonical" one_byte_short
run_case nan_position 2 "positions must be finite" nan_position
run_case infinite_attribute 2 "attributes must be finite" infinite_attribute
run_case negative_weight 2 "attribute weights must be finite and non-negative" negative_weight
run_case zero_weights 2 "at least one attribute weight is required" zero_weights
run_case index_at_v 2 "an index exceeds the vertex count" index_at_v
run_case all_collapsed 2 "simplifier returned an invalid bounded result" all_collapsed
run_case stdout_dev_full 2 "result could not be written" grid_simplified full
run_case stdout_closed 2 "result could not be written" grid_simplified closed
run_case stdout_reader_gone 2 "result could not be written" grid_simplified gone
# 170 MiB for valgrind and the tool together: decoding fits (the twin gets
# as far as its last index), the simplifier's working memory does not. The
# tool now releases the request's bytes once they are decoded, so at 200 MiB
# the simplifier gets far enough that valgrind's own bookkeeping of the
# guard-page memory runs out first (as it did near 230 MiB before). The tool's own allocations cannot fail under
# memcheck: valgrind's operator new aborts where it should throw
# std::bad_alloc.
run_case decode_within_limit 2 "an index exceeds the vertex count" large_bad_last_index file 170
run_case simplifier_out_of_memory 3 "" large file 170

if ((failures)); then
    echo "memcheck: $failures case(s) failed"
    exit 1
fi
echo "memcheck: all cases clean"

#!/usr/bin/env bash
# Builds the libFuzzer targets (preset fuzz: clang, ASan + UBSan, in
# build/fuzz) and runs
# each for a bounded time: scripts/fuzz.sh [SECONDS_PER_TARGET] (default 60).
# Fails when a target crashes or breaks one of its invariants; the input is
# then kept in build/fuzz/artifacts/. The corpora in build/fuzz/corpus/ grow
# from run to run; each run also starts from freshly generated seeds.
# Inputs on which assimp itself crashes, runs out of memory or time (in a
# child, as the front end contains it, or, rarely, in the fuzzer after its
# child survived them) do not fail the run: they are counted and kept in
# build/fuzz/contained/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: scripts/fuzz.sh [SECONDS_PER_TARGET]" >&2
    exit 2
fi
scripts/setup.sh >/dev/null

build=build/fuzz
# A tree configured from fuzz/ alone, as earlier versions did, is configured
# anew from the top; the corpora stay.
if grep -qs '^CMAKE_HOME_DIRECTORY:INTERNAL=.*/fuzz$' "$build/CMakeCache.txt"; then
    rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz >/dev/null

rm -rf "$build/seeds"
mkdir -p "$build/seeds" "$build/artifacts"
"$build/make_fuzz_seeds" "$build/seeds"

status=0
for target in fuzz_decode_request fuzz_run_tool fuzz_read_mesh fuzz_scene_assimp fuzz_scene_iqm fuzz_scene_md; do
    corpus="$build/corpus/$target"
    seeds="$build/seeds/requests" dict=fuzz/lod.dict rss=2048 quiet=0
    case "$target" in
    # The mesh readers start from the small files in fuzz/mesh_seeds.
    fuzz_read_mesh) seeds=fuzz/mesh_seeds dict=fuzz/mesh.dict ;;
    # The scene readers from the tests' characters; held to the front end's
    # 4 GiB for its reader; assimp prints on standard output.
    fuzz_scene_*) seeds="$build/seeds/scene_${target#fuzz_scene_}" dict=fuzz/scene.dict rss=4096 quiet=1 ;;
    esac
    log="$build/$target.log" part="$build/$target.part.log"
    contained="$build/contained/$target"
    mkdir -p "$corpus" "$contained"
    : >"$log"
    echo "== $target for ${seconds} s"
    end=$((SECONDS + seconds)) ok=1 restarts=0
    while [ $((end - SECONDS)) -ge 1 ]; do
        # New inputs go to the first directory; the seeds are only read.
        if QELT_FUZZ_CONTAINED="$contained" "$build/$target" -max_total_time=$((end - SECONDS)) -max_len=16384 \
            -timeout=10 -rss_limit_mb="$rss" -close_fd_mask="$quiet" -dict="$dict" -print_final_stats=1 \
            -artifact_prefix="$build/artifacts/$target-" "$corpus" "$seeds" >"$part" 2>&1; then
            cat "$part" >>"$log"
            break
        fi
        cat "$part" >>"$log"
        # A crash inside assimp itself that its child survived (it depends on
        # what lies past assimp's buffers): the front end contains it, so the
        # input is kept with the others and the run goes on.
        artifact=$(grep -oE 'Test unit written to [^ ]+' "$part" | tail -n 1 | cut -d' ' -f5)
        if [ "$target" = fuzz_scene_assimp ] && grep -qE '^SUMMARY: AddressSanitizer: SEGV .*libassimp\.so' "$part" &&
            [ -f "$artifact" ]; then
            mv "$artifact" "$contained/inprocess-$(basename "$artifact")"
            restarts=$((restarts + 1))
            continue
        fi
        ok=0
        break
    done
    rm -f "$part"
    if [ "$ok" = 1 ]; then
        grep -E '^#[0-9]+.*(DONE|pulse)' "$log" | tail -n 1 || true
        grep -E '^stat::(number_of_executed_units|peak_rss_mb)' "$log" | tail -n 2 || true
        grep -E '^#[0-9]+' "$log" | tail -n 1 | grep -oE 'cov: [0-9]+ ft: [0-9]+' || true
        [ "$restarts" = 0 ] || echo "restarted after $restarts crashes inside assimp"
        # Scenes a reader handed over that a later step refused (the input
        # fails with one line: a check the reader lacks), by kind.
        grep -E '^scene fuzz:' "$log" | sed "s/'[^']*'/'...'/g" | sort | uniq -c || true
        kept=$(find "$contained" -type f | wc -l)
        if [ "$kept" -gt 0 ]; then
            echo "contained, assimp's failures (all runs): $(find "$contained" -type f -printf '%f\n' |
                sed 's/-.*//' | sort | uniq -c | xargs), in $contained"
        fi
    else
        echo "$target FAILED (log: $log)"
        grep -vE '^#[0-9]+' "$log" | tail -n 40
        status=1
    fi
done
exit "$status"

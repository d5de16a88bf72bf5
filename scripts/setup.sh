#!/usr/bin/env bash
# Installs everything the project needs on a fresh Debian machine of this
# kind: Debian packages (only those missing) and the pinned npm release of
# the simplifier and of the LOD report's viewer. Safe to run again; a second
# run installs nothing.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
    cmake make g++
    libgtest-dev                       # unit and end-to-end tests
    wabt                               # wasm2c and its runtime, for the simplifier backend
    valgrind                           # memcheck runs
    clang libclang-rt-14-dev           # libFuzzer targets
    libtinyobjloader-dev libtinygltf-dev  # the mesh front end and the benchmark's OBJ case
    zlib1g-dev                         # the LOD report's embedded files
    chromium                           # the LOD report's sheet and browser tests
    slurmctld slurmd slurm-client munge  # the farm test's one-machine Slurm cluster
    blender python3-numpy xvfb         # the Blender add-on and its tests (numpy for Blender's glTF exporter)
    libstb-dev nlohmann-json3-dev      # the add-on's static front end (preset addon)
    zip                                # packing the add-on
)
# node and npm come with the machine; install Debian's only where absent.
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
if ((${#missing[@]})); then
    echo "setup: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The simplifier's npm release, exactly as the lockfile pins it.
stamp=meshopt/node_modules/.installed-lock.json
if ! cmp -s meshopt/package-lock.json "$stamp" 2>/dev/null; then
    (cd meshopt && npm ci --no-audit --no-fund --loglevel=error)
    cp meshopt/package-lock.json "$stamp"
fi

# The Khronos glTF validator the tests run on the one-file levels, pinned
# the same way.
stamp=tests/validator/node_modules/.installed-lock.json
if ! cmp -s tests/validator/package-lock.json "$stamp" 2>/dev/null; then
    (cd tests/validator && npm ci --no-audit --no-fund --loglevel=error)
    cp tests/validator/package-lock.json "$stamp"
fi

# The report viewer's npm packages (three.js, esbuild, puppeteer-core).
stamp=report/node_modules/.installed-lock.json
if ! cmp -s report/package-lock.json "$stamp" 2>/dev/null; then
    (cd report && npm ci --no-audit --no-fund --loglevel=error)
    cp report/package-lock.json "$stamp"
fi
echo "setup: ready"

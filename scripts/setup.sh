#!/usr/bin/env bash
# Installs everything the project needs on a fresh Debian machine of this
# kind: Debian packages (only those missing) and the pinned npm release of
# the simplifier, of the LOD report's viewer and of the engine the client
# test loads levels in. Safe to run again; a second
# run installs nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/install_lib.sh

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
    libassimp-dev assimp-utils         # readers of FBX, Collada and the game formats
)
# node and npm come with the machine; install Debian's only where absent.
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

install_debian_packages setup "${packages[@]}"

# The simplifier's npm release, exactly as the lockfile pins it.
install_npm_lock meshopt
# The Khronos glTF validator the tests run on the one-file levels, pinned
# the same way.
install_npm_lock tests/validator
# The report viewer's npm packages (three.js, esbuild, puppeteer-core).
install_npm_lock report
# Babylon.js, the engine the client test loads the one-file levels in.
install_npm_lock tests/babylon
echo "setup: ready"

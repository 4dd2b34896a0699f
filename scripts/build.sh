#!/usr/bin/env bash
# Builds the interface (dist/) and then the shell, which compiles dist/ into the executable.
# Arguments go to CMake's configure step (./run: -DQINGSUN_BUILD_TESTS=OFF, ./test: ON).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
npm run --silent build
cmake -S shell -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE:-Release} "$@" >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)"

#!/usr/bin/env bash
# Installs what the build needs, builds everything in Release and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh --tests
# run.sh turns tests and benchmarks off in the shared build directory; turn them back on.
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DFLURN_BUILD_TESTS=ON -DFLURN_BUILD_BENCH=ON
cmake --build build -j "$(nproc)"
ctest --test-dir build --output-on-failure --no-tests=error -j "$(nproc)"

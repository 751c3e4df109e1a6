#!/usr/bin/env bash
# Installs what the build needs, builds everything in Release and runs every test.
#   ./test.sh          natively, in build/
#   ./test.sh armhf    cross-built for 32-bit ARM Linux (hard float), run under qemu, in build-armhf/
#   ./test.sh arm64    cross-built for 64-bit ARM Linux, run under qemu, in build-arm64/
set -euo pipefail
cd "$(dirname "$0")"
target="${1:-}"
case "$target" in
    "")
        # run.sh turns tests and benchmarks off in the shared build directory; turn them back on.
        build_dir=build
        options=(-DFLURN_BUILD_TESTS=ON -DFLURN_BUILD_BENCH=ON)
        ;;
    armhf | arm64)
        # Benchmarks say nothing under an emulator.
        build_dir="build-$target"
        options=(-DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/"$target".cmake
                 -DFLURN_BUILD_TESTS=ON -DFLURN_BUILD_BENCH=OFF)
        ;;
    *)
        echo "usage: $0 [armhf | arm64]" >&2
        exit 1
        ;;
esac
scripts/install-deps.sh --tests
if [ -n "$target" ]; then
    scripts/install-cross-deps.sh "$target"
fi
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release "${options[@]}"
cmake --build "$build_dir" -j "$(nproc)"
ctest --test-dir "$build_dir" --output-on-failure --no-tests=error -j "$(nproc)"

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
        build_dir=build
        cross_options=()
        ;;
    armhf | arm64)
        build_dir="build-$target"
        cross_options=(-DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/"$target".cmake
                       -DFLURN_BUILD_BENCH=OFF)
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
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release "${cross_options[@]}"
cmake --build "$build_dir" -j "$(nproc)"
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)"

#!/usr/bin/env bash
# Builds the runner in Release and starts it: ./run.sh stdin, or ./run.sh /path/to/socket
set -euo pipefail
cd "$(dirname "$0")"
if [ $# -ne 1 ]; then
    echo "usage: $0 stdin | SOCKET_PATH" >&2
    exit 1
fi
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DFLURN_BUILD_TESTS=OFF -DFLURN_BUILD_BENCH=OFF >/dev/null
cmake --build build --target flurn-runner -j "$(nproc)" >/dev/null
exec build/flurn-runner "$1"

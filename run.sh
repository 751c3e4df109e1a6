#!/usr/bin/env bash
# Builds the runner in Release and starts it: ./run.sh stdin, or ./run.sh /path/to/socket
# Set-up output goes to standard error, so standard output carries only the runner's own.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
if [ $# -ne 1 ]; then
    echo "usage: $0 stdin | SOCKET_PATH" >&2
    exit 1
fi
"$here/scripts/install-deps.sh" >&2
cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=Release -DFLURN_BUILD_TESTS=OFF \
    -DFLURN_BUILD_BENCH=OFF >/dev/null
cmake --build "$here/build" --target flurn-runner -j "$(nproc)" >&2
exec "$here/build/flurn-runner" "$1"

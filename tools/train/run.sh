#!/usr/bin/env bash
# Builds the feature tool and trains the model: tools/train/run.sh [train.py options]
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target flurn-features -j "$(nproc)" >/dev/null
exec /usr/bin/python3 tools/train/train.py "$@"

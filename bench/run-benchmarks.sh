#!/usr/bin/env bash
# Builds the runner and its benchmarks in Release and prints every performance figure: the
# stage table with the in-process floor, the end-to-end latency and throughput over the
# socket with its ratio to the floor, and the peak resident memory under load.
#   bench/run-benchmarks.sh [build dir] [cpu for the benchmarks] [cpu for the load test]
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build-bench}"
cpu="${2:-2}"
runner_cpu="${3:-3}"

cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DFLURN_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j8 --target flurn-runner flurn-bench flurn-load flurn-memory >/dev/null

# Repetitions run in random order, so a slow spell of a shared machine spreads over all
# stages instead of landing on one; the medians are reported.
taskset -c "$cpu" "$build/bench/flurn-bench" --benchmark_repetitions=5 \
    --benchmark_enable_random_interleaving=true --benchmark_min_time=0.2 \
    --benchmark_report_aggregates_only=true
echo
"$build/bench/flurn-load" "$build/flurn-runner" 2000 "$runner_cpu"
echo
"$build/bench/flurn-memory" "$build/flurn-runner" 500

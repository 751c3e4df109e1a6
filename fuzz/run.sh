#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a bounded time (FUZZ_SECONDS, default
# 60) from its seed corpus. Fails on any crash, leak, timeout or out-of-memory.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --sanitize
seconds="${FUZZ_SECONDS:-60}"
build=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFLURN_FUZZ=ON \
    -DFLURN_BUILD_TESTS=OFF -DFLURN_BUILD_BENCH=OFF -DFLURN_BUILD_TOOLS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target fuzz_framer fuzz_message_handler fuzz_dsp_blocks

status=0
for target in fuzz_framer fuzz_message_handler fuzz_dsp_blocks; do
    # New inputs go to a scratch copy, so the seeds in the repository stay small.
    work="$build/fuzz-work/$target"
    rm -rf "$work" && mkdir -p "$work/corpus" "$work/artifacts"
    cp fuzz/corpus/"$target"/* "$work/corpus/"
    extra=()
    [ -f fuzz/"${target#fuzz_}".dict ] && extra+=(-dict=fuzz/"${target#fuzz_}".dict)
    echo "== $target for ${seconds}s"
    if ! "$build/fuzz/$target" "$work/corpus" "${extra[@]}" -max_total_time="$seconds" \
        -timeout=25 -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 \
        -artifact_prefix="$work/artifacts/" >"$work/log" 2>&1; then
        echo "$target FAILED; input in $work/artifacts/"
        grep -A25 -m1 'ERROR\|runtime error\|Sanitizer' "$work/log" || tail -n 40 "$work/log"
        status=1
    else
        grep -E '^stat::number_of_executed_units|^Done' "$work/log" || true
    fi
done
exit "$status"

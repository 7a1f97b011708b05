#!/usr/bin/env bash
# Builds zuk and zuk-run into build-bench and prints what large and hostile
# annotations and a long recording's figures cost (bench/annotation_bench.py).
# Never fails on a time.
#
#   bench/run_annotation_bench.sh [--intervals N] [--hours H]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${ZUK_BENCH_BUILD:-build-bench}"
scripts/install-deps.sh
cmake -S . -B "$build" -DZUK_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target zuk zuk-run >/dev/null
exec python3 bench/annotation_bench.py --build "$build" "$@"

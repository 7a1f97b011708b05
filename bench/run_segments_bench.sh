#!/usr/bin/env bash
# Builds zuk-run and the benchmark recording's generator into build-bench and
# prints what measuring 2,000 segments of a 1-hour recording costs beside
# measuring the whole recording (bench/segments_bench.py). Never fails on a time.
#
#   bench/run_segments_bench.sh [--rounds N] [--segments N] [--seconds S]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${ZUK_BENCH_BUILD:-build-bench}"
scripts/install-deps.sh
cmake -S . -B "$build" -DZUK_BUILD_BENCH=ON -DZUK_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target zuk zuk-run zuk_bench_noise >/dev/null
exec python3 bench/segments_bench.py --build "$build" "$@"

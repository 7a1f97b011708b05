#!/usr/bin/env bash
# Builds zuk, zuk-run and the benchmark recording's writer into build-bench
# and prints zuk-run's throughput at -j 1, 2, 4, 8 and all processors.
#
#   bench/run_jobs_bench.sh [--full] [--rounds N] [--jobs 1,2,4] [--keep]
#
# --full: 64 recordings of 2 minutes instead of 20 s. Nothing here fails on
# a time; the figures are printed and saved to build-bench/jobs-report.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${ZUK_BENCH_BUILD:-build-bench}"

scripts/install-deps.sh
cmake -S . -B "$build" -DZUK_BUILD_BENCH=ON -DZUK_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target zuk zuk-run zuk_bench_noise >/dev/null

exec python3 bench/jobs_bench.py --build "$build" "$@"

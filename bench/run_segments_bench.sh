#!/usr/bin/env bash
# Builds zuk-run and the benchmark recording's generator into build-bench and
# prints what measuring segments costs: zuk-run's three measures beside a
# Praat script doing the same job, on 10-minute, 1-hour and 3-hour
# recordings with 2,000 and 20,000 segments, and the measures beyond the
# moments beside the moments (bench/segments_bench.py). Never fails on a time.
#
#   bench/run_segments_bench.sh [--rounds N] [--cases S:N,...] [--measures-case S:N]
#                               [--no-praat] [--no-whole]
#
# Praat is not a dependency of zuk: bench/install-peers.sh installs it
# (Debian's package praat); without it the Praat rows are left out.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${ZUK_BENCH_BUILD:-build-bench}"
scripts/install-deps.sh time
if ! command -v praat >/dev/null; then
  echo "run_segments_bench.sh: praat is not installed; bench/install-peers.sh installs it" >&2
fi
cmake -S . -B "$build" -DZUK_BUILD_BENCH=ON -DZUK_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target zuk zuk-run zuk_bench_noise >/dev/null
exec python3 bench/segments_bench.py --build "$build" "$@"

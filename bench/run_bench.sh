#!/usr/bin/env bash
# Builds zuk with its benchmarks into build-bench and prints the figures:
# the per-frame micro-benchmarks, the whole-process runs on a 10-minute
# recording against the numpy peer, and peak memory for long streams.
#
#   bench/run_bench.sh [--quick] [--rounds N] [--keep] [--no-micro]
#
# --quick streams 1 hour into zuk instead of 10 hours. Nothing here fails
# on a time; the figures are printed and saved to build-bench/bench-report.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${ZUK_BENCH_BUILD:-build-bench}"

# The benchmark's own needs besides the build's: numpy for the peer, GNU
# time for peak memory, FFTW for the floor.
scripts/install-deps.sh python3-numpy time libfftw3-dev
# Debian's numpy belongs to Debian's Python, which need not be first in PATH.
peer_python=/usr/bin/python3
if ! "$peer_python" -c "import numpy" 2>/dev/null; then
  peer_python="$(command -v python3)"
fi

cmake -S . -B "$build" -DZUK_BUILD_BENCH=ON -DZUK_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target zuk_bench >/dev/null
# zuk-run is measured when it builds; the rest of the benchmark does without.
cmake --build "$build" -j"$(nproc)" --target zuk-run >/dev/null 2>&1 ||
  echo "note: zuk-run did not build; its figures are skipped" >&2
# So is the Python module zuk.
cmake --build "$build" -j"$(nproc)" --target _zuk >/dev/null 2>&1 ||
  echo "note: the Python module did not build; its figures are skipped" >&2

exec "$peer_python" bench/bench_report.py --build "$build" --peer-python "$peer_python" "$@"

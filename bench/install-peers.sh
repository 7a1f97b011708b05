#!/usr/bin/env bash
# Installs the peers the benchmarks compare zuk with, which zuk itself never
# needs: Praat (batch, `praat --run`, no display) for run_segments_bench.sh,
# numpy for the numpy peer, GNU time for peak memory.
set -euo pipefail
cd "$(dirname "$0")/.."
exec scripts/install-deps.sh praat python3-numpy time

#!/usr/bin/env bash
# Builds zuk and zuk-run, then measures the bundled example recording: its
# result lines, then one summary row per segment of its TextGrid.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build >/dev/null
cmake --build build -j"$(nproc)" --target zuk zuk-run >/dev/null
build/zuk-run examples/fricatives.wav
echo
echo "Per segment (examples/fricatives.TextGrid):"
build/zuk-run --textgrid auto --summary - examples/fricatives.wav

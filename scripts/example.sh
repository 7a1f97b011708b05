#!/usr/bin/env bash
# Builds zuk and zuk-run, then measures the bundled example recording and
# prints its result lines.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build >/dev/null
cmake --build build -j"$(nproc)" --target zuk zuk-run >/dev/null
build/zuk-run examples/fricatives.wav

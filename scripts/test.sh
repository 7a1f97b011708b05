#!/usr/bin/env bash
# Builds zuk and runs every test: the normal build, then the whole suite
# again under AddressSanitizer and UndefinedBehaviorSanitizer. The tests
# labelled slow or exhaustive are left out (ctest -L slow runs them), and so
# are those labelled slurm, which need a Slurm cluster of their own and
# Debian's slurm-wlm and munge (ctest -L slurm starts one and runs them).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs="$(nproc)"
cmake -S . -B build -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs" -LE "slow|exhaustive|slurm"

cmake -S . -B build-sanitize -DZUK_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build build-sanitize -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-sanitize --output-on-failure -j"$jobs" -LE "slow|exhaustive|slurm"

#!/usr/bin/env bash
# Builds the libFuzzer programs with clang (address and undefined-behaviour
# sanitizers on) and runs each fuzz target for a bounded time.
#
#   fuzz/run_fuzz.sh                 every target, FUZZ_SECONDS (30) each
#   fuzz/run_fuzz.sh write_real      only the targets named
#
# Settings from the environment:
#   FUZZ_SECONDS     time per target (default 30)
#   FUZZ_BUILD_DIR   build folder (default build-fuzz at the top of the tree)
#   FUZZ_CXX         the clang++ to use (default clang++-14)
#
# Each target starts from fuzz/corpus/<target> and fuzz/regressions/<target>;
# what it finds new goes to a scratch corpus in the build folder, so the
# seed corpus stays small. A crash, a broken invariant, a leak or a hang is
# a finding: the input is copied to fuzz/regressions/<target>/ (where the
# replay tests pick it up) and the script ends with status 1 after the
# remaining targets have run.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
seconds="${FUZZ_SECONDS:-30}"
build="${FUZZ_BUILD_DIR:-$root/build-fuzz}"
cxx="${FUZZ_CXX:-clang++-14}"
all_targets=(parse_real write_real calibration_file startup frame_loop textgrid segments_csv manifest)
targets=("$@")
if ((${#targets[@]} == 0)); then targets=("${all_targets[@]}"); fi

cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZUK_SANITIZE=ON -DZUK_BUILD_FUZZ=ON -DZUK_BUILD_TESTS=OFF -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
found=()
for target in "${targets[@]}"; do
  work="$build/fuzz-work/$target"
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/artifacts"
  regressions="$here/regressions/$target"
  mkdir -p "$regressions"
  echo "== fuzz_$target for ${seconds} s"
  status=0
  (cd "$work" && "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$work/artifacts/" \
      "$work/corpus" "$here/corpus/$target" "$regressions") >"$work/log.txt" 2>&1 || status=$?
  tail -n 12 "$work/log.txt"
  shopt -s nullglob
  artifacts=("$work"/artifacts/{crash,leak,timeout,oom}-*)  # not slow-unit-*
  shopt -u nullglob
  if ((status != 0 || ${#artifacts[@]} > 0)); then
    found+=("$target")
    echo "!! fuzz_$target: finding (status $status), log in $work/log.txt" >&2
    for a in "${artifacts[@]}"; do
      known=""
      for r in "$regressions"/*; do
        if [[ -f "$r" ]] && cmp -s "$a" "$r"; then known="$r"; fi
      done
      if [[ -n "$known" ]]; then
        echo "!! the input is the known regression $known" >&2
      else
        cp "$a" "$regressions/"
        echo "!! kept $regressions/$(basename "$a")" >&2
      fi
    done
  fi
done

if ((${#found[@]} > 0)); then
  echo "fuzzing found problems in: ${found[*]}" >&2
  exit 1
fi
echo "fuzzing: no findings"

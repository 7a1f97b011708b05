#!/usr/bin/env bash
# Figures for measuring a corpus: what one core does with zuk-run on long
# and on short recordings, WAV against FLAC, what all the cores of this
# machine do, and what the merge costs per file and per byte. Prints the figures, never fails on
# a time. Builds into build-bench like bench/run_bench.sh.
#
#   bench/scale_bench.sh [SHORT_COUNT]    (default 300 short recordings)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${ZUK_BENCH_BUILD:-build-bench}"
short_count="${1:-300}"
scripts/install-deps.sh sox time >/dev/null
cmake -S . -B "$build" -DZUK_BUILD_BENCH=ON -DZUK_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j6 --target zuk_bench_noise zuk zuk-run >/dev/null
zuk_run=$build/zuk-run
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cores=$(nproc)

# "wall user+sys" of a command, children included.
timed() { /usr/bin/time -f "%e %U %S" -o "$scratch/time" "$@" >/dev/null 2>&1; awk '{ print $1, $2 + $3 }' "$scratch/time"; }
report() {  # label, audio seconds, wall, cpu
  awk -v l="$1" -v a="$2" -v w="$3" -v c="$4" 'BEGIN {
    printf "  %-44s %7.2f s wall %7.2f s cpu  %8.0f h audio per core-hour\n", l, w, c, a / c }'
}

"$build/bench/zuk_bench_noise" "$scratch/long.wav" 600 >/dev/null
sox "$scratch/long.wav" "$scratch/long.flac"
"$build/bench/zuk_bench_noise" "$scratch/short.wav" 3 >/dev/null
mkdir "$scratch/short" "$scratch/many"
for ((k = 0; k < short_count; ++k)); do cp "$scratch/short.wav" "$scratch/short/s$k.wav"; done
for ((k = 0; k < cores; ++k)); do ln -s "$scratch/long.wav" "$scratch/many/l$k.wav"; done

echo "zuk-run, 22.05 kHz mono, 20 ms windows every 10 ms ($cores processors)"
read -r w c < <(timed "$zuk_run" -j 1 -o /dev/null "$scratch/long.wav")
report "one 10-minute WAV, -j 1" 600 "$w" "$c"
read -r w c < <(timed "$zuk_run" -j 1 -o /dev/null "$scratch/long.flac")
report "one 10-minute FLAC, -j 1" 600 "$w" "$c"
read -r w c < <(timed "$zuk_run" -j 1 --csv --out-dir "$scratch/out" "$scratch"/short/*.wav)
report "$short_count 3-second WAVs, -j 1, --csv --out-dir" $((3 * short_count)) "$w" "$c"
awk -v w="$w" -v n="$short_count" 'BEGIN { printf "  %-44s %7.1f ms per recording\n", "", 1000 * w / n }'
read -r w c < <(timed "$zuk_run" -j "$cores" --csv --out-dir "$scratch/many-out" "$scratch"/many/*.wav)
awk -v n="$cores" -v w="$w" -v c="$c" 'BEGIN {
  printf "  %-44s %7.2f s wall %7.2f s cpu  %8.0f h audio per hour on the machine\n",
         n " 10-minute WAVs, -j " n ", --csv --out-dir", w, c, n * 600 / w }'
merge() {  # label, audio seconds, folder, recordings...
  local label=$1 audio=$2 folder=$3 w c bytes
  shift 3
  read -r w c < <(timed "$zuk_run" --merge --csv --out-dir "$folder" -o "$scratch/merged.csv" "$@")
  bytes=$(stat -c %s "$scratch/merged.csv")
  awk -v l="$label" -v w="$w" -v b="$bytes" -v a="$audio" 'BEGIN {
    printf "  %-44s %7.2f s wall, %.1f MB, %.0f MB/s, %.0f h audio per second\n", l, w, b / 1e6, b / 1e6 / w, a / 3600 / w }'
}
merge "merge of the $short_count short CSV files" $((3 * short_count)) "$scratch/out" "$scratch"/short/*.wav
merge "merge of the $cores 10-minute CSV files" $((600 * cores)) "$scratch/many-out" "$scratch"/many/*.wav
bytes=$(stat -c %s "$scratch/merged.csv")
awk -v b="$bytes" -v n="$cores" 'BEGIN { printf "  CSV bytes per hour of audio: %.1f MB\n", b / (600 * n) * 3600 / 1e6 }'

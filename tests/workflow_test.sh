#!/usr/bin/env bash
# The Snakemake workflow on a generated corpus of 40 short recordings in 4
# shares: its merged CSV equals one plain zuk-run over the same files, a
# rerun after a lost result and a lost share measures only what is missing,
# and a folder gives the same as a manifest of it.
# Usage: workflow_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(realpath "$1")
source=$(realpath "$2")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
zuk_run=$build/zuk-run
cd "$scratch"

python3 - <<'PY'
import math, os, random, struct, wave
os.makedirs("corpus/a")
random.seed(15)
names = []
for k in range(40):
    rate = (8000, 11025, 16000)[k % 3]
    n = int(rate * (0.05 + 0.01 * (k % 7)))  # 50 to 110 ms: sizes differ
    f = 300 + 97 * k
    samples = [int(12000 * math.sin(2 * math.pi * f * t / rate) + random.randint(-3000, 3000))
               for t in range(n)]
    name = f"corpus/a/take{k:02d}.wav"
    with wave.open(name, "wb") as w:
        w.setnchannels(1); w.setsampwidth(2); w.setframerate(rate)
        w.writeframes(struct.pack(f"<{n}h", *samples))
    names.append(name)
with open("corpus/list.csv", "w") as m:
    m.write("recording,label\n")
    for k, name in enumerate(names):
        m.write(f"{name[len('corpus/'):]},{'spk' + str(k % 3) if k % 2 else ''}\n")
PY

"$zuk_run" --csv --manifest corpus/list.csv -o plain.csv 2>/dev/null
snake() { snakemake --snakefile "$source/examples/workflow/Snakefile" --cores 4 --quiet \
            --config zuk_run="$zuk_run" "$@" >snake.log 2>&1 || { cat snake.log; fail "snakemake $*"; }; }

snake manifest=corpus/list.csv shards=4 out=m
cmp m/merged.csv plain.csv || fail "the merged CSV differs from one plain run"
[[ $(ls m/results/*.csv | wc -l) == 40 ]] || fail "not 40 result files"

# A run cut short: no merged file, no share marked done, one result lost.
# The rerun measures only the lost recording.
rm m/merged.csv m/shards/*.done m/results/take07.csv
before=$(stat -c %Y:%i m/results/take05.csv)
snake manifest=corpus/list.csv shards=4 out=m
cmp m/merged.csv plain.csv || fail "the merged CSV differs after the rerun"
[[ $(stat -c %Y:%i m/results/take05.csv) == "$before" ]] || fail "a complete result was measured again"
kept=$(cat m/logs/shard-*.log | grep -oE '^zuk-run: [0-9]+ recordings already measured' |
       grep -oE '[0-9]+' | awk '{ s += $1 } END { print s }')
[[ $kept == 39 ]] || fail "the rerun kept $kept results, not 39: $(cat m/logs/*)"

# A result deleted after a finished run: the next run measures it again
# (and only it), and the merged file is whole again.
rm m/results/take11.csv
before=$(stat -c %Y:%i m/results/take05.csv)
snake manifest=corpus/list.csv shards=4 out=m
[[ -f m/results/take11.csv ]] || fail "a deleted result was not measured again"
[[ $(stat -c %Y:%i m/results/take05.csv) == "$before" ]] || fail "a complete result was measured again"
cmp m/merged.csv plain.csv || fail "the merged CSV differs after a result was deleted"

# A folder: its recordings in name order, with their file names as labels.
"$zuk_run" --csv -o plain-folder.csv corpus/a/*.wav 2>/dev/null
snake recordings=corpus/a shards=3 out=f
cmp f/merged.csv plain-folder.csv || fail "the folder's merged CSV differs from one plain run"
echo "workflow merged output complete"

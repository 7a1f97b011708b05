#!/usr/bin/env bash
# The Slurm recipes of docs/guide/corpora.md on a running cluster
# (SLURM_CONF set, as scripts/local-slurm.sh start leaves it), over 40
# generated recordings:
#   array     the job-array script, taken from the guide as printed there, and
#             its merge: the same bytes as one plain zuk-run over the manifest;
#   resume    one task of the array cancelled mid-run, the array submitted
#             again: only the missing recordings are measured, and the merge
#             still equals a plain run;
#   snakemake examples/workflow/Snakefile in Snakemake's Slurm mode: the
#             same merged CSV as its local run and as a plain run.
# Usage: slurm_test.sh array|resume|snakemake BUILD_DIR SOURCE_DIR
set -euo pipefail
case_=$1
build=$(realpath "$2")
source=$(realpath "$3")
fail() { echo "FAIL: $*" >&2; exit 1; }
[[ -n ${SLURM_CONF:-} ]] || fail "SLURM_CONF is not set: start a cluster with scripts/local-slurm.sh start"
sinfo -h -o %P >/dev/null || fail "no Slurm cluster answers at $SLURM_CONF"
partition=$(sinfo -h -o %P | sed -n 's/\*$//p' | head -n1)
[[ -n $partition ]] || fail "the cluster has no default partition"
scratch=$(mktemp -d)
own_jobs=()
# A failed test leaves no job of its own behind on the shared cluster.
trap '((${#own_jobs[@]} == 0)) || scancel "${own_jobs[@]}" 2>/dev/null; rm -rf "$scratch"' EXIT
cd "$scratch"

# The recordings of workflow_test.sh, listed in corpus.csv beside them.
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
with open("corpus.csv", "w") as m:
    m.write("recording,label\n")
    for k, name in enumerate(names):
        m.write(f"{name},{'spk' + str(k % 3) if k % 2 else ''}\n")
PY
"$build/zuk-run" --csv --manifest corpus.csv -o plain.csv 2>/dev/null

# The corpora guide's section on job arrays: its first sh block is measure.sh, and
# its merge command is the line that runs zuk-run with --merge.
section=$(awk '/^#+ A Slurm job array/ { on = 1; next }
               on && /^```/ { fence = !fence } on && !fence && /^#/ { exit } on' "$source/docs/guide/corpora.md")
awk '/^```sh/ { n++; next } /^```/ { if (n == 1) exit; next } n == 1' <<<"$section" >measure.sh
merge=$(grep -E '^zuk-run .*--merge' <<<"$section" | head -n1)
[[ $(head -n1 measure.sh) == "#!/bin/sh" ]] && grep -q -- '--shard' measure.sh ||
  fail "no job script in the corpora guide's Slurm section: $(cat measure.sh)"
[[ -n $merge ]] || fail "no merge command in the corpora guide's Slurm section"

# The options that fit the guide's script to this cluster, as the guide
# shows them: four shares, one core each, the cluster's partition.
submit() { sbatch --array=1-4 --cpus-per-task=1 --partition="$partition" "$@" measure.sh; }
merged_equals_plain() {
  rm -f all.csv
  (PATH=$build:$PATH && eval "$merge") 2>merge.log || fail "the merge failed: $(cat merge.log)"
  cmp all.csv plain.csv || fail "the merged CSV differs from one plain run ($1)"
}
results() { find results -maxdepth 1 -name 'take*.csv' | wc -l; }
# The sum over one array job's task logs of what zuk-run kept (--resume).
kept_by() {
  cat slurm-"$1"_*.out | grep -oE '^zuk-run: [0-9]+ recordings already measured' |
    grep -oE '[0-9]+' | awk '{ s += $1 } END { print s + 0 }'
}

case $case_ in
array)
  PATH=$build:$PATH submit --wait >submit.log 2>&1 || fail "sbatch --wait: $(cat submit.log slurm-*.out)"
  job=$(grep -oE '[0-9]+' submit.log | tail -n1)
  [[ $(ls slurm-"$job"_*.out | wc -l) == 4 ]] || fail "not 4 array tasks ran: $(ls)"
  [[ $(results) == 40 ]] || fail "not 40 result files: $(cat slurm-*.out)"
  merged_equals_plain "job array"
  ;;

resume)
  # At the host's settings zuk-run starts zuk once per recording, the one
  # beside itself. Beside this copy, zuk's third run in task 2 never ends:
  # the first submission's task 2 is cancelled with two recordings measured.
  mkdir gated gate
  cp "$build/zuk-run" gated/zuk-run
  cat >gated/zuk <<EOF
#!/bin/sh
if [ "\$SLURM_ARRAY_TASK_ID" = 2 ]; then
  n=\$(( \$(cat "$scratch/gate/runs" 2>/dev/null || echo 0) + 1 ))
  echo \$n >"$scratch/gate/runs"
  if [ \$n -ge 3 ]; then touch "$scratch/gate/held"; exec sleep 600; fi
fi
exec "$build/zuk" "\$@"
EOF
  chmod +x gated/zuk
  job=$(PATH=$scratch/gated:$PATH submit --parsable) || fail "sbatch refused the array"
  own_jobs+=("$job")
  in_queue() { [[ -n $(squeue -h -j "$job" -o %i 2>/dev/null) ]]; }
  until [[ -e gate/held ]]; do
    in_queue || fail "the array ended before task 2 was held: $(cat slurm-*.out)"
    sleep 0.2
  done
  scancel "${job}_2"
  while in_queue; do sleep 0.2; done
  for task in 1 2 3 4; do
    state=$(scontrol -o show job "${job}_$task" | grep -oE 'JobState=[A-Z_]+')
    want=JobState=COMPLETED
    [[ $task == 2 ]] && want=JobState=CANCELLED
    [[ $state == "$want" ]] || fail "task $task ended as $state, not $want: $(cat slurm-*.out)"
  done
  placed=$(results)
  [[ $(cat gate/runs) == 3 ]] || fail "task 2 ran zuk $(cat gate/runs) times before it was held, not 3"
  ((placed < 40)) || fail "all 40 results are there although task 2 was cancelled"
  stat -c '%n %Y %i' results/take*.csv >before.txt

  PATH=$build:$PATH submit --wait >second.log 2>&1 || fail "the second submission: $(cat second.log slurm-*.out)"
  job2=$(grep -oE '[0-9]+' second.log | tail -n1)
  [[ $(kept_by "$job2") == "$placed" ]] ||
    fail "the second submission kept $(kept_by "$job2") results, not the $placed in place: $(cat slurm-"$job2"_*.out)"
  ! grep -h 'measured again' slurm-"$job2"_*.out || fail "results were measured again"
  while read -r name stamp; do
    [[ $(stat -c '%Y %i' "$name") == "$stamp" ]] || fail "$name was measured again"
  done <before.txt
  [[ $(results) == 40 ]] || fail "not 40 result files after the second submission"
  merged_equals_plain "after a cancelled task"
  ;;

snakemake)
  # Snakemake 7 asks sacct and sacctmgr, which a cluster without accounting
  # lacks: without slurm_account it guesses none and then asks scontrol.
  export USER=${USER:-$(id -un)}
  snake() {
    local log=$1
    shift
    snakemake --snakefile examples/workflow/Snakefile "$@" >"$log" 2>&1 ||
      { cat "$log" .snakemake/slurm_logs/*/*.log 2>/dev/null; fail "snakemake $*"; }
  }
  # The commands of examples/workflow/README.md, run from a folder that
  # shows build/ and examples/ as the source tree's top does.
  ln -s "$build" build
  ln -s "$source/examples" examples
  snake local.log --cores 4 --config manifest=corpus.csv shards=4 zuk_run=build/zuk-run out=local
  snake slurm.log --slurm --jobs 4 --max-status-checks-per-second 1 \
        --default-resources slurm_partition="$partition" runtime=10 mem_mb=200 \
        --config manifest=corpus.csv shards=4 zuk_run=build/zuk-run
  submitted=$(grep -c 'has been submitted with SLURM jobid' slurm.log || true)
  [[ $submitted == 5 ]] || fail "$submitted Slurm jobs, not 4 shares and the merge: $(cat slurm.log)"
  cmp zuk-results/merged.csv local/merged.csv || fail "the Slurm run's merged CSV differs from the local run's"
  cmp zuk-results/merged.csv plain.csv || fail "the Slurm run's merged CSV differs from one plain run"
  ;;

*) fail "no case $case_" ;;
esac
echo "slurm $case_: merged output complete"

#!/usr/bin/env python3
"""What measuring segments costs: zuk-run's three measures beside a Praat
script doing the same job, and the measures beyond the moments beside the
moments.

For each case, a recording of S seconds (22.05 kHz shaped noise,
zuk_bench_noise) with N segments of 50 to 250 ms (labels s, sh, f), spread
evenly over it, every token measured once and written as one row of the
summary (--summary only, no per-frame lines):

  frames    --measure frames (every frame inside the token)
  points    --measure points --at 0.2,0.5,0.8
  average   --measure average (the default 6 windows over the middle 80 %)
  Praat     bench/praat_moments.praat: a LongSound, the middle 80 % of each
            token, pre-emphasis from 50 Hz, To Spectrum, centre of gravity,
            sd, skewness and kurtosis, one row per token

and, once per recording, zuk-run over the whole recording (-o, zuk's lines).
Then, on one case, points and average with --measures bands, peak, slope,
all of them, --spectrum multitaper and multitaper:4 beside the moments
alone.

The runs of a round take every case and measure in turn, and the rounds
repeat that, so a change in the machine's load spreads over all of them;
the median wall time of the rounds counts. Peak memory is GNU time's
maximum resident set size (%M) of the run, the largest over the rounds.
Never fails on a time.

    segments_bench.py --build BUILD [--rounds N] [--cases S:N,S:N,...]
                      [--measures-case S:N] [--no-praat] [--no-whole]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
GNU_TIME = "/usr/bin/time"


def timed(cmd, work):
    """Wall seconds and peak resident MB of one run of `cmd`."""
    peak_file = os.path.join(work, "peak.txt")
    wrapped = [GNU_TIME, "-f", "%M", "-o", peak_file] + cmd if os.access(GNU_TIME, os.X_OK) else cmd
    start = time.perf_counter()
    child = subprocess.Popen(wrapped, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    err = child.stderr.read()
    _, status, usage = os.wait4(child.pid, 0)
    seconds = time.perf_counter() - start
    if status != 0:
        raise SystemExit("failed: %s\n%s" % (" ".join(cmd), err.decode(errors="replace")[-2000:]))
    if wrapped is cmd:
        return seconds, usage.ru_maxrss / 1024
    with open(peak_file) as f:
        return seconds, int(f.read().split()[-1]) / 1024


def write_segments(folder, seconds, count):
    """zuk-run's segments CSV and Praat's token table of the same tokens;
    returns both paths and the tokens' total duration in seconds."""
    spacing = seconds / count
    tokens = []
    for i in range(count):
        start = i * spacing + 0.1
        length = 0.05 + 0.2 * ((i * 7919) % 1000) / 1000
        tokens.append((start, start + length, ("s", "sh", "f")[i % 3]))
    segs = os.path.join(folder, "segments-%g-%d.csv" % (seconds, count))
    table = os.path.join(folder, "tokens-%g-%d.csv" % (seconds, count))
    with open(segs, "w") as f, open(table, "w") as g:
        f.write("recording,start,end,label\n")
        g.write("start,end,label\n")
        for start, end, label in tokens:
            f.write(",%.6f,%.6f,%s\n" % (start, end, label))
            g.write("%.6f,%.6f,%s\n" % (start, end, label))
    return segs, table, sum(end - start for start, end, _ in tokens)


def length_name(seconds):
    if seconds >= 3600 and seconds % 3600 == 0:
        return "%d h" % (seconds // 3600)
    if seconds >= 60 and seconds % 60 == 0:
        return "%d min" % (seconds // 60)
    return "%g s" % seconds


def parse_case(text):
    seconds, count = text.split(":")
    return float(seconds), int(count)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", required=True)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--cases", default="600:2000,3600:2000,3600:20000,10800:2000,10800:20000",
                    help="recording seconds:segments, comma-separated")
    ap.add_argument("--measures-case", default="3600:2000",
                    help="the case of the measures beyond the moments (empty: none)")
    ap.add_argument("--no-praat", action="store_true", help="leave the Praat script out")
    ap.add_argument("--no-whole", action="store_true", help="leave the whole-recording runs out")
    a = ap.parse_args()
    build = os.path.abspath(a.build)
    zuk_run = os.path.join(build, "zuk-run")
    praat = None if a.no_praat else shutil.which("praat")
    if praat is None and not a.no_praat:
        print("praat is not installed: bench/install-peers.sh installs it (Debian's package praat);"
              " the Praat rows are left out", flush=True)
    cases = [parse_case(c) for c in a.cases.split(",") if c]
    extra_case = parse_case(a.measures_case) if a.measures_case else None
    lengths = sorted({s for s, _ in cases} | ({extra_case[0]} if extra_case else set()))

    work = tempfile.mkdtemp(prefix="zuk-segments-bench-")
    try:
        wavs = {}
        for seconds in lengths:
            wavs[seconds] = os.path.join(work, "rec-%g.wav" % seconds)
            subprocess.run([os.path.join(build, "bench", "zuk_bench_noise"), wavs[seconds], str(seconds)],
                           check=True, stdout=subprocess.DEVNULL)
        files = {}
        for case in set(cases) | ({extra_case} if extra_case else set()):
            files[case] = write_segments(work, *case)
        summary = os.path.join(work, "summary.csv")
        out = os.path.join(work, "out.txt")
        praat_out = os.path.join(work, "praat.csv")

        # (group, row, command): every run of a round, in the order taken.
        runs = []
        if not a.no_whole:
            for seconds in lengths:
                runs.append((("whole", seconds), "whole recording", [zuk_run, "-o", out, wavs[seconds]]))
        base = {
            "frames": ["--measure", "frames"],
            "points": ["--measure", "points", "--at", "0.2,0.5,0.8"],
            "average": ["--measure", "average"],
        }
        for case in cases:
            segs, table, _ = files[case]
            wav = wavs[case[0]]
            for name, args in base.items():
                runs.append((case, name, [zuk_run, "--segments", segs] + args + ["--summary", summary, wav]))
            if praat:
                runs.append((case, "Praat script", [praat, "--run", os.path.join(HERE, "praat_moments.praat"),
                                                    wav, table, praat_out]))
        extras = [("moments", []), ("bands", ["--measures", "bands"]), ("peak", ["--measures", "peak"]),
                  ("slope", ["--measures", "slope"]), ("all", ["--measures", "moments,bands,peak,slope"]),
                  ("multitaper", ["--spectrum", "multitaper"]), ("multitaper:4", ["--spectrum", "multitaper:4"])]
        if extra_case:
            segs, _, _ = files[extra_case]
            for name in ("points", "average"):
                for extra, args in extras:
                    runs.append(((name, "extra"), extra, [zuk_run, "--segments", segs] + base[name] + args +
                                 ["--summary", summary, wavs[extra_case[0]]]))

        times = {(g, r): [] for g, r, _ in runs}
        peaks = {(g, r): 0.0 for g, r, _ in runs}
        began = time.strftime("%Y-%m-%d %H:%M")
        load_before = open("/proc/loadavg").read().split()[:3]
        for _ in range(a.rounds):
            for group, row, cmd in runs:
                seconds, peak = timed(cmd, work)
                times[(group, row)].append(seconds)
                peaks[(group, row)] = max(peaks[(group, row)], peak)
        load_after = open("/proc/loadavg").read().split()[:3]
    finally:
        shutil.rmtree(work, ignore_errors=True)

    def median(key):
        return statistics.median(times[key])

    print("zuk-run's segments on 22.05 kHz recordings, %s, median of %d rounds (%d processors;"
          " load average %s before, %s after)" % (began, a.rounds, os.cpu_count() or 1,
                                                   " ".join(load_before), " ".join(load_after)))
    if not a.no_whole:
        print("\n  %-20s %8s %8s" % ("whole recording", "seconds", "peak MB"))
        for seconds in lengths:
            key = (("whole", seconds), "whole recording")
            print("  %-20s %8.2f %8.1f" % (length_name(seconds), median(key), peaks[key]))
    for case in cases:
        _, _, tokens = files[case]
        print("\n%s recording, %d segments (%.0f s of tokens), one summary row per token:"
              % (length_name(case[0]), case[1], tokens))
        print("  %-14s %8s %14s %8s" % ("", "seconds", "Praat / this", "peak MB"))
        peer = median((case, "Praat script")) if praat else None
        rows = list(base) + (["Praat script"] if praat else [])
        for row in rows:
            t = median((case, row))
            ratio = "%14.1f" % (peer / t) if peer else "%14s" % "-"
            print("  %-14s %8.3f %s %8.1f" % (row, t, ratio, peaks[(case, row)]))
    if extra_case:
        print("\nThe measures beyond the moments, %s recording, %d segments:"
              % (length_name(extra_case[0]), extra_case[1]))
        print("  %-8s %-14s %8s %13s %8s" % ("", "", "seconds", "over moments", "peak MB"))
        for name in ("points", "average"):
            moments = median(((name, "extra"), "moments"))
            for extra, _ in extras:
                key = ((name, "extra"), extra)
                print("  %-8s %-14s %8.3f %13.2f %8.1f" % (name, extra, median(key), median(key) / moments,
                                                           peaks[key]))
    return 0


if __name__ == "__main__":
    sys.exit(main())

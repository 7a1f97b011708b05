#!/usr/bin/env python3
"""What measuring segments costs beside measuring the whole recording.

A 1-hour recording (22.05 kHz shaped noise, zuk_bench_noise) with 2,000
segments of 50 to 250 ms, measured by zuk-run with --segments in each of the
three measures, against zuk-run on the whole recording. Prints the median
wall time of each over a few rounds and its ratio to the whole-recording
run. Never fails on a time.

    segments_bench.py --build BUILD [--rounds N] [--segments N] [--seconds S]
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time


def timed(cmd):
    """Wall seconds and peak memory (MB) of one run of `cmd`."""
    start = time.perf_counter()
    child = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    seconds = time.perf_counter() - start
    if status != 0:
        raise SystemExit("failed: " + " ".join(cmd))
    return seconds, usage.ru_maxrss / 1024


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--segments", type=int, default=2000)
    ap.add_argument("--seconds", type=float, default=3600)
    a = ap.parse_args()
    zuk_run = os.path.join(a.build, "zuk-run")
    with tempfile.TemporaryDirectory() as work:
        wav = os.path.join(work, "hour.wav")
        subprocess.run([os.path.join(a.build, "bench", "zuk_bench_noise"), wav, str(a.seconds)], check=True,
                       stdout=subprocess.DEVNULL)
        segs = os.path.join(work, "segments.csv")
        spacing = a.seconds / a.segments
        with open(segs, "w") as f:
            f.write("recording,start,end,label\n")
            for i in range(a.segments):
                start = i * spacing + 0.1
                length = 0.05 + 0.2 * ((i * 7919) % 1000) / 1000
                f.write(",%.6f,%.6f,%s\n" % (start, start + length, ("s", "sh", "f")[i % 3]))
        out = os.path.join(work, "out")
        summary = os.path.join(work, "summary.csv")
        runs = [
            ("whole recording", [zuk_run, "-o", out, wav]),
            ("frames", [zuk_run, "--segments", segs, "--summary", summary, "-o", out, wav]),
            ("points", [zuk_run, "--segments", segs, "--measure", "points", "--summary", summary,
                        "-o", out, wav]),
            ("average", [zuk_run, "--segments", segs, "--measure", "average", "--summary", summary,
                         "-o", out, wav]),
        ]
        times = {name: [] for name, _ in runs}
        peaks = {name: 0.0 for name, _ in runs}
        for _ in range(a.rounds):
            for name, cmd in runs:
                seconds, peak = timed(cmd)
                times[name].append(seconds)
                peaks[name] = max(peaks[name], peak)
    whole = statistics.median(times["whole recording"])
    print("zuk-run on %.0f s of 22.05 kHz audio with %d segments (median of %d rounds):"
          % (a.seconds, a.segments, a.rounds))
    print("  %-16s %8s  %-29s %s" % ("", "seconds", "ratio to the whole recording", "peak MB"))
    for name, _ in runs:
        t = statistics.median(times[name])
        print("  %-16s %8.2f  %-29.3f %.1f" % (name, t, t / whole, peaks[name]))
    print("  (segments: the frame grid walked without samples; each segment's frames or")
    print("   windows read from the file and measured in-process in batches; for average,")
    print("   the spectra summed by the calibration run over each segment's windows)")
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""zuk-run -j N over many recordings: the throughput at 1, 2, 4, 8 and all
processors (Python 3 standard library only; bench/run_jobs_bench.sh builds
zuk and zuk-run and calls this).

64 recordings of shaped noise (22.05 kHz mono, every frame loud) are
written once into a temporary folder: 20 s each by default, which keeps the
whole run to a minute or two; --full makes them 2 minutes each. Each -j
value runs zuk-run over all of them with --out-dir, in rounds that take the
-j values in turn (so a change in the machine's load spreads over all of
them); the median wall time of the rounds counts. The report gives frames
per second, the speed-up over -j 1, and the speed-up over N, which is 1.0
for perfect scaling. The load average before and after is printed: on a
machine shared with other work the figures above that load mean little.

Nothing is asserted: the figures are printed, and saved to
BUILD/jobs-report.txt.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

RECORDINGS = 64
RATE_HZ = 22050


def run(cmd, timeout):
    done = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout, text=True)
    if done.returncode != 0:
        sys.exit("jobs_bench.py: %s failed with status %d: %s" % (os.path.basename(cmd[0]), done.returncode,
                                                                   done.stderr.strip()[-500:]))
    return done


def load_average():
    try:
        return " ".join(open("/proc/loadavg").read().split()[:3])
    except OSError:
        return "?"


def count_lines(folder):
    total = 0
    for name in os.listdir(folder):
        if name.endswith(".txt"):
            with open(os.path.join(folder, name), "rb") as f:
                total += f.read().count(b"\n")
    return total


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="the build folder holding zuk, zuk-run and bench/")
    parser.add_argument("--full", action="store_true", help="recordings of 2 minutes instead of 20 s")
    parser.add_argument("--seconds", type=float, help="length of each recording (overrides --full)")
    parser.add_argument("--rounds", type=int, default=3, help="rounds over the -j values (default 3)")
    parser.add_argument("--jobs", default="", help="the -j values, comma-separated (default 1,2,4,8,all)")
    parser.add_argument("--keep", action="store_true", help="keep the temporary folder")
    args = parser.parse_args()

    build = os.path.abspath(args.build)
    zuk, zuk_run = os.path.join(build, "zuk"), os.path.join(build, "zuk-run")
    noise = os.path.join(build, "bench", "zuk_bench_noise")
    seconds = args.seconds if args.seconds else (120 if args.full else 20)
    cores = os.cpu_count() or 1
    jobs = [int(j) for j in args.jobs.split(",")] if args.jobs else sorted({1, 2, 4, 8, cores})
    jobs = [j for j in jobs if j <= cores] or [1]

    work = tempfile.mkdtemp(prefix="zuk-jobs-bench-")
    lines = []

    def say(text=""):
        print(text, flush=True)
        lines.append(text)

    try:
        # One recording written, the others links to it: the same work for
        # every job, and no 64 copies on the disk.
        first = os.path.join(work, "rec-00.wav")
        run([noise, first, str(seconds)], 600)
        recordings = [first]
        for i in range(1, RECORDINGS):
            path = os.path.join(work, "rec-%02d.wav" % i)
            os.link(first, path)
            recordings.append(path)

        say("zuk-run -j N over %d recordings of %g s (22.05 kHz mono, /W:20 /T:10), %s" %
            (RECORDINGS, seconds, time.strftime("%Y-%m-%d %H:%M")))
        say("processors: %d; load average before: %s" % (cores, load_average()))
        walls = {j: [] for j in jobs}
        frames = None
        for r in range(args.rounds):
            for j in jobs:
                out = os.path.join(work, "out-%d-%d" % (j, r))
                cmd = [zuk_run, "--zuk", zuk, "--window", "20", "--step", "10", "-j", str(j), "--out-dir", out] + \
                    recordings
                began = time.perf_counter()
                run(cmd, 3600)
                walls[j].append(time.perf_counter() - began)
                got = count_lines(out)
                if frames is None:
                    frames = got
                elif got != frames:
                    sys.exit("jobs_bench.py: -j %d wrote %d lines, another run %d" % (j, got, frames))
                shutil.rmtree(out, ignore_errors=True)
        say("load average after: %s" % load_average())
        say("median of %d rounds; frames in all: %d" % (args.rounds, frames))
        say("  %4s %8s %10s %9s %11s" % ("-j", "wall s", "frames/s", "speed-up", "speed-up/N"))
        base = None
        for j in jobs:
            wall = sorted(walls[j])[len(walls[j]) // 2]
            fps = frames / wall
            if base is None:
                base = fps
            say("  %4d %8.2f %10.0f %9.2f %11.2f" % (j, wall, fps, fps / base, fps / base / j))
    finally:
        with open(os.path.join(build, "jobs-report.txt"), "w") as f:
            f.write("\n".join(lines) + "\n")
        if args.keep:
            print("files kept in %s" % work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

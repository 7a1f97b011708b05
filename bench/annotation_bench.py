#!/usr/bin/env python3
"""Prints what zuk-run's annotation inputs and figures cost at sizes a
hostile or merely large corpus reaches: a TextGrid name of millions of
bracketed indices, a million distinct labels, a million segments, and the
figure of a long recording. Wall time and peak memory of each run; never
fails on a figure."""
import argparse
import os
import subprocess
import sys
import tempfile
import time
import wave


def run(args):
    """Wall seconds and peak resident MiB of one zuk-run (its own, from wait4)."""
    start = time.monotonic()
    child = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    err = child.stderr.read()
    _, status, usage = os.wait4(child.pid, 0)
    seconds = time.monotonic() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode not in (0, 1):
        sys.exit("zuk-run failed: " + err.decode(errors="replace")[-2000:])
    return seconds, usage.ru_maxrss / 1024


def write_wav(path, seconds, rate=8000):
    second = os.urandom(2 * rate)  # full-scale noise, every second the same
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        for _ in range(int(seconds)):
            w.writeframes(second)


def short_grid(path, duration, intervals):
    with open(path, "w") as f:
        f.write('File type = "ooTextFile short"\n"TextGrid"\n0\n%r\n<exists>\n1\n"IntervalTier"\n"p"\n0\n%r\n%d\n'
                % (duration, duration, len(intervals)))
        for start, end, label in intervals:
            f.write('%r\n%r\n"%s"\n' % (start, end, label))


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", default="build")
    parser.add_argument("--intervals", type=int, default=1_000_000)
    parser.add_argument("--hours", type=float, default=1.0, help="length of the recording the figure shows")
    o = parser.parse_args()
    zuk_run = os.path.join(o.build, "zuk-run")
    with tempfile.TemporaryDirectory() as d:
        wav = os.path.join(d, "rec.wav")
        write_wav(wav, 1000)
        print("%-58s %9s %9s" % ("", "seconds", "peak MiB"))

        grid = os.path.join(d, "brackets.TextGrid")
        short_grid(grid, 1.0, [(0.2, 0.5, "s")])
        text = open(grid).read().replace("\n0.2\n", "\nxmin" + "[]" * 3_000_000 + " = 0.2\n", 1)
        open(grid, "w").write(text)
        print("%-58s %9.2f %9.0f" % ("TextGrid name of 3,000,000 brackets (6 MB line)",
                                     *run([zuk_run, "--textgrid", grid, "--summary", os.path.join(d, "s.csv"), wav])))

        n = o.intervals
        grid = os.path.join(d, "many.TextGrid")
        short_grid(grid, 1000.0, [(i * 1000.0 / n, (i + 1) * 1000.0 / n, "l%d" % i) for i in range(n)])
        print("%-58s %9.2f %9.0f" % ("%d distinct labels, none matching" % n,
                                     *run([zuk_run, "--textgrid", grid, "--match", "none", "--summary",
                                           os.path.join(d, "s.csv"), wav])))
        print("%-58s %9.2f %9.0f" % ("%d segments measured, summary written" % n,
                                     *run([zuk_run, "--textgrid", grid, "--summary", os.path.join(d, "s.csv"), wav])))

        long_wav = os.path.join(d, "long.wav")
        write_wav(long_wav, o.hours * 3600)
        base = [zuk_run, "--range", "10:20", "-o", os.path.join(d, "lines.txt"), long_wav]
        print("%-58s %9.2f %9.0f" % ("%g h recording, frames of one segment" % o.hours, *run(base)))
        for ext in ("png", "svg"):
            fig = os.path.join(d, "fig." + ext)
            seconds, peak = run(base + ["--plot", fig])
            print("%-58s %9.2f %9.0f   %.2f MB" % ("... and its figure as " + ext.upper(), seconds, peak,
                                                    os.path.getsize(fig) / 1e6))


if __name__ == "__main__":
    main()

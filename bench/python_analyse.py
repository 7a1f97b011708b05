#!/usr/bin/env python3
"""zuk's Python module on the benchmark recording: zuk.read, zuk.analyse
with the benchmark's settings, and zuk's result lines written to --out (as
zuk-run writes them). Run with the build's python/ folder on PYTHONPATH.
Prints one JSON line: the frame count and the seconds each step took.

  python_analyse.py RECORDING.wav --out FILE [--window 20] [--step 10]
"""

import argparse
import json
import time

import zuk


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("recording")
    parser.add_argument("--out", required=True)
    parser.add_argument("--window", type=float, default=20)
    parser.add_argument("--step", type=float, default=10)
    args = parser.parse_args()
    began = time.perf_counter()
    samples, rate = zuk.read(args.recording)
    read = time.perf_counter()
    frames = zuk.analyse(samples, rate, window_ms=args.window, step_ms=args.step)
    analysed = time.perf_counter()
    with open(args.out, "wb") as out:
        out.write(frames.to_lines("bench"))
    written = time.perf_counter()
    print(json.dumps({"frames": len(frames), "loud": int(frames["loud"].sum()), "read_s": read - began,
                      "analyse_s": analysed - read, "lines_s": written - analysed}))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Runs zuk's benchmarks and prints the figures (Python 3 standard library
only; bench/run_bench.sh builds everything and calls this).

1. The per-frame micro-benchmarks (zuk_micro_bench, Google Benchmark):
   ns per frame for each piece of a loud frame and for the whole frame.
2. Whole processes on a 10-minute 22.05 kHz mono recording of shaped noise
   (every frame loud), written at run time into a temporary folder: zuk
   through zuk-run (when it has been built), through the stand-in host and
   through the streaming driver, zuk.analyse in Python (bench/python_analyse.py,
   when the module has been built), and the numpy peer (bench/peer_numpy.py)
   on the same file, and the floor (bench/floor_main.cpp: the same maths,
   inexact, in singles on FFTW, when FFTW was there to build it), each
   round in turn; the median of the rounds counts.
   Frames per second, real-time factor, CPU time and peak resident memory
   (GNU time's maximum resident set size of the measured process, which
   starts from a small parent so that the parent's memory is not counted).
3. A 10-hour stream generated on the fly (1 hour with --quick): peak
   memory, to show that it does not grow with the length of the stream.

Nothing is asserted: the figures are printed, and saved to
BUILD/bench-report.txt.
"""

import argparse
import json
import os
import platform
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
RATE_HZ = 22050
TEN_MINUTES = 600
FLOOR_NS = 3000  # the goal's figure for the per-frame work of an inexact FFTW-based C kernel
FLOORS = [("floor", "zuk_bench_floor", "floor, sums vectorised (5)"),
          ("floor_plain", "zuk_bench_floor_plain", "floor, sums in order (5)")]
ZUK_SWITCHES = ["/W:20", "/T:10"]
GNU_TIME = "/usr/bin/time"

PIECES = [
    ("BM_preemphasis_level", "pre-emphasis + level"),
    ("BM_frame_step", "frame step (next_frame)"),
    ("BM_window_transform", "window + transform"),
    ("BM_power_calibration", "power with calibration"),
    ("BM_moments_khz", "moments kHz + finish"),
    ("BM_moments_bark", "moments Bark + finish"),
    ("BM_result_line", "one result line"),
]

FAST_PIECES = [
    ("BM_fast_preemphasis_level", "pre-emphasis + level", ["preemphasis"]),
    ("BM_fast_window_transform", "window + transform", ["transform"]),
    ("BM_fast_power_calibration", "power with calibration", ["power"]),
    ("BM_fast_moments_pair", "moments, both axes, pair", ["moments_khz", "moments_bark"]),
    ("BM_fast_moments_quad", "moments, both axes, four", ["moments_khz", "moments_bark"]),
    ("BM_fast_line", "one result line", ["number_text"]),
]
RUN_INPUTS = [
    ("noise", "noise (typical)"),
    ("clipped_squares", "clipped squares"),
    ("bin_centre_tones", "bin-centre tones"),
    ("silent_ticks", "near-silent ticks"),
    ("boundary_search", "boundary search"),
]
RUN_FALLBACK_KEYS = ["preemphasis", "transform", "power", "moments_khz", "moments_bark", "number_text"]


class Failure(Exception):
    pass


def run(cmd, timeout, env=None, stdout=subprocess.PIPE):
    # The program's name, also behind GNU time (see measured).
    name = os.path.basename(cmd[5] if cmd[0] == GNU_TIME else cmd[0])
    try:
        done = subprocess.run(cmd, stdout=stdout, stderr=subprocess.PIPE, timeout=timeout, env=env, text=True)
    except subprocess.TimeoutExpired:
        raise Failure("%s took longer than %d s" % (name, timeout))
    if done.returncode != 0:
        raise Failure("%s failed with status %d %s" % (name, done.returncode, done.stderr.strip()[-500:]))
    return done


def key_values(text):
    return dict(line.split("=", 1) for line in text.splitlines() if "=" in line)


def measured(cmd, rss_file):
    """cmd behind GNU time, which writes peak RSS (KiB) and CPU seconds."""
    return [GNU_TIME, "-f", "%M %U %S", "-o", rss_file] + cmd


def read_rss(rss_file):
    # GNU time writes "Command exited with non-zero status N" first when so.
    last = open(rss_file).read().split("\n")[-2].split()
    return int(last[0]), float(last[1]) + float(last[2])


def count_lines(path):
    with open(path, "rb") as f:
        return sum(chunk.count(b"\n") for chunk in iter(lambda: f.read(1 << 20), b""))


class Bench:
    def __init__(self, args):
        self.args = args
        self.build = os.path.abspath(args.build)
        self.zuk = os.path.join(self.build, "zuk")
        self.zuk_run = os.path.join(self.build, "zuk-run")
        self.tools = os.path.join(self.build, "bench")
        self.work = tempfile.mkdtemp(prefix="zuk-bench-")
        self.wav = os.path.join(self.work, "noise-10min.wav")
        self.python_path = os.path.join(self.build, "python")  # the module zuk, when it has been built
        self.lines = []

    def say(self, text=""):
        print(text, flush=True)
        self.lines.append(text)

    def tool(self, name):
        return os.path.join(self.tools, name)

    def file(self, name):
        return os.path.join(self.work, name)

    # --- runs ----------------------------------------------------------

    def micro(self):
        out = self.file("micro.json")
        run([self.tool("zuk_micro_bench"), "--benchmark_repetitions=%d" % self.args.micro_repetitions,
             "--benchmark_report_aggregates_only=true", "--benchmark_min_time=%g" % self.args.micro_min_time,
             "--benchmark_out=" + out, "--benchmark_out_format=json"], timeout=900, stdout=subprocess.DEVNULL)
        found = {}
        for b in json.load(open(out))["benchmarks"]:
            if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
                continue
            scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
            per_iteration = b.get("frames_per_iteration", 1) or 1
            found[b.get("run_name", b["name"])] = b["real_time"] * scale / per_iteration
            found[b.get("run_name", b["name"]) + ":counters"] = b
        return found

    def standin(self, name):
        out, rss = self.file(name + ".txt"), self.file(name + ".rss")
        r = key_values(run([self.tool("zuk_bench_standin"), "--wav", self.wav, "--out", out, "--timeout", "900",
                            "--"] + measured([self.zuk] + ZUK_SWITCHES, rss), timeout=960).stdout)
        return self.zuk_result(r, rss, out)

    def stream(self, name, seconds, keep):
        out, rss = self.file(name + ".txt"), self.file(name + ".rss")
        cmd = [self.tool("zuk_bench_stream"), "--seconds", str(seconds), "--timeout", str(120 + seconds)]
        if keep:
            cmd += ["--out", out]
        r = key_values(run(cmd + ["--"] + measured([self.zuk] + ZUK_SWITCHES, rss), timeout=180 + seconds).stdout)
        return self.zuk_result(r, rss, out if keep else None)

    def zuk_result(self, r, rss, out):
        if r.get("exit_status") != "0" or r.get("timed_out") != "0" or r.get("error"):
            raise Failure("zuk did not finish cleanly: %s" % r)
        peak, cpu = read_rss(rss)
        return {"frames": int(r["frames"]), "wall": float(r["wall_s"]), "rss": peak, "cpu": cpu, "out": out}

    def timed(self, name, cmd, env=None):
        """cmd as a whole process behind GNU time: wall seconds, peak RSS, CPU seconds, and the
        JSON object of its last output line when it prints one."""
        rss = self.file(name + ".rss")
        began = time.perf_counter()
        done = run(measured(cmd, rss), timeout=900, env=env)
        wall = time.perf_counter() - began
        peak, cpu = read_rss(rss)
        lines = done.stdout.strip().splitlines()
        info = json.loads(lines[-1]) if lines and lines[-1].startswith("{") else None
        return {"wall": wall, "rss": peak, "cpu": cpu}, info

    def zuk_run_once(self, name, extra=()):
        out = self.file(name + ".txt")
        cmd = [self.zuk_run, "--zuk", self.zuk, "--window", "20", "--step", "10", "--label", "bench", "-j", "1",
               "-o", out] + list(extra) + [self.wav]
        r, _ = self.timed(name, cmd)
        return dict(r, frames=count_lines(out), out=out)

    def python_once(self, name):
        """zuk.analyse in a Python process: reading, measuring, writing zuk's lines."""
        out = self.file(name + ".txt")
        env = dict(os.environ, PYTHONPATH=self.python_path)
        cmd = [self.args.peer_python, os.path.join(HERE, "python_analyse.py"), self.wav, "--window", "20",
               "--step", "10", "--out", out]
        r, info = self.timed(name, cmd, env)
        return dict(r, frames=info["frames"], out=out, analyse_s=info["analyse_s"])

    def peer(self, name, axes, text=False):
        env = {k: v for k, v in os.environ.items() if k not in ("OPENBLAS_CORETYPE", "OPENBLAS_L2_SIZE")}
        env.update(OPENBLAS_NUM_THREADS="1", OMP_NUM_THREADS="1", MKL_NUM_THREADS="1")  # one core, as zuk
        cmd = [self.args.peer_python, os.path.join(HERE, "peer_numpy.py"), self.wav, "--window", "20", "--step",
               "10", "--axes", axes, "--out", self.file(name + (".txt" if text else ".npy"))] + (["--text"] if text else [])
        r, info = self.timed(name, cmd, env)
        if info["loud"] != info["frames"]:
            raise Failure("the peer found quiet frames in the recording: %s" % info)
        return dict(r, frames=info["frames"], out=None)

    def floor_once(self, name, tool):
        """The inexact kernel as a whole process, writing text lines as zuk does."""
        out = self.file(name + ".txt")
        cmd = [self.tool(tool), self.wav, "--window", "20", "--step", "10", "--text", out]
        r, info = self.timed(name, cmd)
        return dict(r, frames=info["frames"], out=out, inside_s=info["seconds_inside"], text_s=info["seconds_text"],
                    read_s=info["seconds_read"], plan_s=info["seconds_plan"])

    def agreement(self, zuk_result):
        """The peer's values against zuk's, once, outside the timed runs."""
        cmd = [self.args.peer_python, os.path.join(HERE, "peer_numpy.py"), self.wav, "--window", "20", "--step",
               "10", "--agree", zuk_result]
        info = json.loads(run(cmd, timeout=900).stdout.strip().splitlines()[-1])["agree"]
        if info["frames_compared"] == 0:
            raise Failure("the peer's frames are not zuk's: %s" % info.get("note"))
        return info

    # --- the report ----------------------------------------------------

    def header(self):
        cpu = "unknown processor"
        try:
            for line in open("/proc/cpuinfo"):
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
        except OSError:
            pass
        flags = "?"
        try:
            text = open(os.path.join(self.build, "CMakeFiles", "zuk.dir", "flags.make")).read()
            m = re.search(r"^CXX_FLAGS = (.*)$", text, re.M)
            flags = " ".join(f for f in m.group(1).split() if not f.startswith("-W")) if m else "?"
        except OSError:
            pass
        peer_numpy = run([self.args.peer_python, "-c", "import numpy; print(numpy.__version__)"], 60).stdout.strip()
        self.say("zuk benchmark, %s" % time.strftime("%Y-%m-%d %H:%M"))
        self.say("machine: %s, %d processors, Linux %s" % (cpu, os.cpu_count() or 0, platform.release()))
        self.say("zuk: %s, compiled with %s" % (self.zuk, flags))
        self.say("peer: %s, numpy %s, one thread" % (self.args.peer_python, peer_numpy))
        self.say("settings: 22.05 kHz mono, %s (20 ms window = 441 samples, 10 ms step, 1024-point transform)" %
                 " ".join(ZUK_SWITCHES))
        self.say()

    def report_micro(self, micro):
        self.say("Per-frame pieces of a loud frame, as the plain reference functions do them (Google Benchmark, "
                 "median of %d, ns per frame)" % self.args.micro_repetitions)
        total = 0.0
        for key, label in PIECES:
            ns = micro.get(key)
            if ns is None:
                continue
            total += ns
            self.say("  %-30s %9.0f" % (label, ns))
        whole = micro.get("BM_whole_loud_frame")
        self.say("  %-30s %9.0f" % ("sum of the pieces", total))
        if whole is not None:
            self.say("  %-30s %9.0f" % ("whole loud frame", whole))
        self.say()
        self.report_fast(micro)
        return whole

    def report_fast(self, micro):
        levels = [lv for lv in ("SSE2", "AVX2", "AVX512") if "BM_fast_window_transform/" + lv in micro]
        self.say("Per-frame pieces as zuk runs them, the fast forms (ns per frame; fallback: share of frames "
                 "handed to the reference)")
        total = {lv: 0.0 for lv in levels}
        for key, label, kinds in FAST_PIECES:
            for lv in levels:
                name = key if key in micro else key + "/" + lv
                ns = micro.get(name)
                if ns is None:
                    continue
                if key != "BM_fast_moments_pair":  # the run pairs only what is left over from the fours
                    total[lv] += ns
                if name == key and lv != levels[0]:
                    continue  # a piece without SIMD levels: printed once
                c = micro[name + ":counters"]
                shares = ", ".join("%s %.4f" % (k.replace("_", " "), c.get("fallback_" + k, 0)) for k in kinds)
                self.say("  %-24s %-6s %9.0f   fallback %s" % (label, lv if name != key else "", ns, shares))
        for lv in levels:
            self.say("  %-24s %-6s %9.0f" % ("sum of the pieces", lv, total[lv]))
        self.say()
        self.say("Whole analysis runs in-process, 10 s of each input (ns per frame; fallback: share of frames, "
                 "number text: values per frame)")
        self.say("  %-18s %-11s %8s %6s  %s" % ("input", "pieces", "ns/frame", "loud", "fallbacks per frame"))
        typical = {}
        worst = {}
        for key, label in RUN_INPUTS:
            for pieces in ["fast/" + lv for lv in levels] + ["reference"]:
                name = "BM_run/%s/%s" % (key, pieces)
                ns = micro.get(name)
                if ns is None:
                    continue
                c = micro[name + ":counters"]
                shares = " ".join("%s %.4f" % (k, c.get("fallback_" + k, 0)) for k in RUN_FALLBACK_KEYS)
                self.say("  %-18s %-11s %8.0f %6.3f  %s" % (label, pieces, ns, c.get("loud_share", 0),
                                                           shares if pieces != "reference" else ""))
                if key == "noise":
                    typical[pieces] = ns
                elif worst.get(pieces, (0, ""))[0] < ns:
                    worst[pieces] = (ns, label)
        for pieces, (ns, label) in sorted(worst.items()):
            if pieces in typical:
                self.say("  worst built input, %s: %s, %.2f x the noise's cost per frame" %
                         (pieces, label, ns / typical[pieces]))
        self.say()
        fast = [typical[p] for p in typical if p.startswith("fast/")]
        self.fast_run_ns = min(fast) if fast else None

    def row(self, label, r, seconds):
        fps = r["frames"] / r["wall"]
        self.say("  %-28s %9d %8.2f %8.2f %10.0f %8.4f %7.0fx %9d" %
                 (label, r["frames"], r["wall"], r["cpu"], fps, r["wall"] / seconds, seconds / r["wall"], r["rss"]))
        return fps

    def main(self):
        self.header()
        made = key_values(run([self.tool("zuk_bench_noise"), self.wav, str(TEN_MINUTES)], 300).stdout)
        have_zuk_run = os.access(self.zuk_run, os.X_OK)

        micro = None if self.args.no_micro else self.micro()
        whole_ns = self.report_micro(micro) if micro else None

        have_python = os.path.isfile(os.path.join(self.python_path, "zuk", "__init__.py"))
        rounds = {"zuk-run": [], "in-process": [], "in-process-2048": [], "standin": [], "stream": [], "python": [],
                  "peer": [], "peer_khz": [], "peer_text": [], "floor": [], "floor_plain": []}
        floors = [f for f in FLOORS if os.access(self.tool(f[1]), os.X_OK)]
        zuk_run_note = "%s has not been built" % self.zuk_run
        for i in range(self.args.rounds):
            if have_zuk_run:
                try:
                    rounds["zuk-run"].append(self.zuk_run_once("zuk-run-%d" % i))
                    rounds["in-process"].append(self.zuk_run_once("in-process-%d" % i, ["--in-process"]))
                    rounds["in-process-2048"].append(self.zuk_run_once("in-process-2048-%d" % i, ["--fft", "2048"]))
                except Failure as e:  # zuk-run is optional: the rest goes on without it
                    have_zuk_run, zuk_run_note = False, str(e)
                    rounds["zuk-run"] = rounds["in-process"] = rounds["in-process-2048"] = []
            if have_python:
                rounds["python"].append(self.python_once("python-%d" % i))
            rounds["standin"].append(self.standin("standin-%d" % i))
            rounds["stream"].append(self.stream("stream-%d" % i, TEN_MINUTES, keep=True))
            rounds["peer"].append(self.peer("peer-%d" % i, "both"))
            rounds["peer_khz"].append(self.peer("peer-khz-%d" % i, "khz"))
            rounds["peer_text"].append(self.peer("peer-text-%d" % i, "both", text=True))
            for name, tool, _ in floors:
                rounds[name].append(self.floor_once("%s-%d" % (name, i), tool))

        def median(name):
            runs = sorted(rounds[name], key=lambda r: r["wall"])
            return runs[len(runs) // 2] if runs else None

        self.say("Whole process, 10-minute recording (%s samples, written at run time; median of %d rounds)" %
                 (made.get("samples", "?"), self.args.rounds))
        self.say("  %-28s %9s %8s %8s %10s %8s %8s %9s" %
                 ("", "frames", "wall s", "cpu s", "frames/s", "RTF", "speed", "peak KiB"))
        fps = {}
        labels = [("zuk-run", "zuk via zuk-run (1)"), ("in-process", "zuk-run --in-process"),
                  ("in-process-2048", "zuk-run --fft 2048 (4)"), ("standin", "zuk via stand-in host"),
                  ("stream", "zuk via streaming driver"), ("python", "zuk.analyse, Python (3)"),
                  ("peer", "numpy peer, both axes"),
                  ("peer_khz", "numpy peer, kHz axis only"), ("peer_text", "numpy peer, text lines (2)")]
        labels += [(name, label) for name, _, label in floors]
        for name, label in labels:
            r = median(name)
            if r is not None:
                fps[name] = self.row(label, r, TEN_MINUTES)
        if not have_zuk_run:
            self.say("  zuk via zuk-run: skipped, %s" % zuk_run_note)
        self.say("  RTF: wall time / recording time; speed: recording time / wall time.")
        if have_zuk_run:
            self.say("  (1) peak memory of the larger of zuk-run and zuk.")
        self.say("  (2) both axes, writing its result as text lines (np.savetxt) as zuk does, instead of a .npy file.")
        if have_python:
            self.say("  (3) the module zuk in one process: interpreter start, zuk.read, zuk.analyse, zuk's lines "
                     "written by Frames.to_lines.")
        else:
            self.say("  zuk.analyse: skipped, the Python module has not been built")
        if have_zuk_run:
            self.say("  (4) in-process, the same 441-sample window in a 2048-point transform (1023 bins).")
        if floors:
            self.say("  (5) zuk's maths inexact in singles on FFTW, writing zuk-like text lines (printf); vectorised: "
                     "the sums' reductions in AVX2 lanes (-O3); in order: the same source as plain -O2 code.")
        else:
            self.say("  floor: skipped, FFTW's single-precision library (libfftw3-dev) was not there to build it")
        outputs = [r["out"] for name in ("zuk-run", "in-process", "standin", "stream", "python") for r in rounds[name]]
        same = all(open(o, "rb").read() == open(outputs[0], "rb").read() for o in outputs[1:])
        self.say("  result files of every zuk run identical: %s" % ("yes" if same else "NO"))
        agree = self.agreement(outputs[0])
        self.say("  numpy peer against zuk: %d of %d frames agree in every printed value to within one unit of "
                 "its last digit (largest difference %.3f)" % (round(agree["share_within_last_digit"] *
                                                                    agree["frames_compared"]),
                                                              agree["frames_compared"], agree["largest_difference"]))
        self.say()

        headline = "zuk-run" if have_zuk_run else "standin"
        zuk_fps = fps[headline]
        self.say("Summary")
        self.say("  zuk %.0f frames/s (%s), numpy peer %.0f frames/s: ratio %.2f" %
                 (zuk_fps, "through zuk-run" if have_zuk_run else "through the stand-in host", fps["peer"],
                  zuk_fps / fps["peer"]))
        for name, label in (("standin", "stand-in host"), ("stream", "streaming driver")):
            if name != headline:
                self.say("  ratio through the %s: %.2f" % (label, fps[name] / fps["peer"]))
        if "in-process" in fps:
            self.say("  zuk-run in-process at the host's settings: %.0f frames/s, %.2f x zuk through zuk-run" %
                     (fps["in-process"], fps["in-process"] / fps["zuk-run"]))
            self.say("  2048-point frames: %.0f ns per frame against %.0f ns at 1024 points (in-process): %.2f x" %
                     (1e9 / fps["in-process-2048"], 1e9 / fps["in-process"], fps["in-process"] / fps["in-process-2048"]))
        self.say("  ratio of zuk (both axes) to the peer's kHz-only pipeline: %.2f" % (zuk_fps / fps["peer_khz"]))
        self.say("  ratio of zuk to the peer writing text lines: %.2f" % (zuk_fps / fps["peer_text"]))
        if have_python:
            analyse_fps = median("python")["frames"] / median("python")["analyse_s"]
            self.say("  zuk.analyse alone %.0f frames/s, %.2f x zuk %s; the whole Python process %.2f x; "
                     "numpy peer %.2f x" % (analyse_fps, analyse_fps / zuk_fps,
                                            "through zuk-run" if have_zuk_run else "through the stand-in host",
                                            fps["python"] / zuk_fps, fps["peer"] / zuk_fps))
        zuk_ns = 1e9 / zuk_fps
        self.say("  zuk %.0f ns per frame as a whole process = %.1f x the %d ns floor" %
                 (zuk_ns, zuk_ns / FLOOR_NS, FLOOR_NS))
        if whole_ns is not None:
            self.say("  zukcore's plain per-frame functions: %.0f ns per loud frame = %.1f x the floor" %
                     (whole_ns, whole_ns / FLOOR_NS))
        if getattr(self, "fast_run_ns", None):
            self.say("  zuk's analysis run in-process (fast pieces, lines built, not written): %.0f ns per frame = "
                     "%.1f x the floor" % (self.fast_run_ns, self.fast_run_ns / FLOOR_NS))
        for name, _, _ in floors:
            r = median(name)
            maths_ns, text_ns = 1e9 * r["inside_s"] / r["frames"], 1e9 * r["text_s"] / r["frames"]
            self.say("  floor measured in this run, %s: maths %.0f ns per frame, its text lines %.0f ns more "
                     "(besides %.2f s reading the recording, %.2f s FFTW's planning); zuk's whole process = %.1f x "
                     "its maths, %.1f x maths and lines" %
                     ("sums vectorised" if name == "floor" else "sums in order", maths_ns, text_ns, r["read_s"],
                      r["plan_s"], zuk_ns / maths_ns, zuk_ns / (maths_ns + text_ns)))

        ten_min = median("stream")
        self.say("  peak memory of zuk, streaming driver: 10 min %d KiB" % ten_min["rss"])
        seconds, label = (3600, "1 h") if self.args.quick else (36000, "10 h")
        began = time.perf_counter()
        r = self.stream("stream-%ds" % seconds, seconds, keep=False)
        took = time.perf_counter() - began
        self.say("  peak memory of zuk, streaming driver: %-4s %d KiB (%+d KiB against 10 min; %d frames, "
                 "%.0f frames/s, %.0f s)" % (label, r["rss"], r["rss"] - ten_min["rss"], r["frames"],
                                             r["frames"] / r["wall"], took))
        if self.args.quick:
            self.say("  10 h stream: not run (--quick); it would take about %.0f s at this speed" %
                     (3600000 / fps["stream"]))
        self.say()

    def finish(self):
        with open(os.path.join(self.build, "bench-report.txt"), "w") as f:
            f.write("\n".join(self.lines) + "\n")
        if self.args.keep:
            print("files kept in %s" % self.work)
        else:
            shutil.rmtree(self.work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="the build folder (made with -DZUK_BUILD_BENCH=ON)")
    parser.add_argument("--peer-python", default="/usr/bin/python3", help="a Python 3 with numpy")
    parser.add_argument("--quick", action="store_true", help="stream 1 hour into zuk instead of 10 hours")
    parser.add_argument("--rounds", type=int, default=3, help="rounds of the 10-minute runs (default 3)")
    parser.add_argument("--no-micro", action="store_true", help="skip the micro-benchmarks")
    parser.add_argument("--micro-repetitions", type=int, default=3)
    parser.add_argument("--micro-min-time", type=float, default=0.3)
    parser.add_argument("--keep", action="store_true", help="keep the temporary folder")
    args = parser.parse_args()
    if not os.access(GNU_TIME, os.X_OK):
        sys.exit("bench_report.py: %s is missing (Debian package time)" % GNU_TIME)
    bench = Bench(args)
    try:
        bench.main()
    except Failure as e:
        print("bench_report.py: %s" % e, file=sys.stderr)
        return 1
    finally:
        bench.finish()
    return 0


if __name__ == "__main__":
    sys.exit(main())

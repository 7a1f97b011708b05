#!/usr/bin/env python3
"""The peer of the benchmark: zuk's pipeline as a vectorised numpy script,
the tool a user would otherwise write for the job.

Per frame, on the same time grid as zuk (frames of window_ms every step_ms,
each placed at the sample nearest to its grid time): first difference
scaled by sqrt(2) * scale, level in dB from the raw samples, a gate at
-80 dB, a Hamming window sampled at half-sample offsets, the 1024-point
power spectrum minus a calibration spectrum, and the centroid, standard
deviation, skewness and excess kurtosis on a kHz axis and on a Bark axis
(bins 1..511). The recording is held as it is read (16-bit samples);
frames are gathered and processed a block at a time. Double precision
throughout: the peer is fast, not exact, yet its values agree with zuk's
printed ones to within a unit of the last digit (see --agree).

The results (level and the eight moments per frame, float32) go to --out
as a .npy file, the cheapest output numpy has; --text writes tab-separated
lines like zuk's instead (np.savetxt). Prints one JSON line with the frame
counts and the seconds spent; with --agree ZUK_RESULT also how closely the
values match zuk's result file of the same recording.

  peer_numpy.py RECORDING.wav [--window 20] [--step 10] [--axes both|khz]
                [--out FILE] [--text] [--block 1024] [--agree ZUK_RESULT]
"""

import argparse
import json
import sys
import time
import wave

import numpy as np

FFT_SIZE = 1024
LEVEL_GATE_DB = -80.0
LEVEL_FLOOR_DB = -99.99


def read_wav(path):
    with wave.open(path, "rb") as w:
        if w.getsampwidth() != 2 or w.getnchannels() != 1:
            sys.exit("peer_numpy.py: %s is not 16-bit mono" % path)
        rate = w.getframerate()
        samples = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2")
    return rate, samples


def frame_grid(total, n, sample_ms, step_ms):
    """Grid numbers and 0-based first samples of the frames that fit with a
    sample before them. The middle sample of frame k lies nearest to time
    k * step_ms (a half rounds up, as zuk's placement mostly lands)."""
    k = np.arange(int(total * sample_ms / step_ms) + 2)
    starts = np.floor(k * step_ms / sample_ms + 0.5).astype(np.int64) + 1 - n // 2
    fits = (starts >= 1) & (starts + n <= total)
    return k[fits], starts[fits]


def bin_tables(sample_ms):
    f = np.arange(FFT_SIZE // 2 + 1) * 0.5 / (FFT_SIZE // 2 * sample_ms)
    f = np.where(f < 0.15, 0.15, np.where(f < 0.2, 0.8 * f + 0.03, np.where(f < 0.25, 1.2 * f - 0.05, f)))
    bark = 13 * np.arctan(0.76 * f) + 3.5 * np.arctan((f / 7.5) ** 2)
    step = np.concatenate(([0.0], np.diff(bark)))
    return f, bark, step


def moments(v, x):
    """Centroid, sd, skewness, excess kurtosis of the weights v (frames x bins) over x."""
    s = v.sum(axis=1)
    with np.errstate(divide="ignore", invalid="ignore"):
        w = v / s[:, None]
        m1 = w @ x
        d = x[None, :] - m1[:, None]
        d2 = d * d
        m2 = np.einsum("ij,ij->i", w, d2)
        m3 = np.einsum("ij,ij->i", w, d2 * d)
        m4 = np.einsum("ij,ij->i", w, d2 * d2)
        sd = np.sqrt(m2)
        skew = m3 / (sd * sd * sd)
        kurt = m4 / (m2 * m2) - 3
    spread = m2 > 0
    out = np.zeros((v.shape[0], 4))
    out[:, 0] = np.where(s != 0, m1, 0)
    out[:, 1] = np.where(spread, sd, 0)
    out[:, 2] = np.where(spread, skew, 0)
    out[:, 3] = np.where(spread, kurt, 0)
    return out


def agreement(results, zuk_result):
    """Share of frames whose every value agrees with zuk's printed value to
    within one unit of its last digit, and the largest difference."""
    with open(zuk_result, "rb") as f:
        zuk = np.array([[float(v) for v in line.split(b" t=")[0].split(b"\t")[1:]] for line in f])
    if zuk.shape[0] != results.shape[0] or zuk.shape[1] < results.shape[1]:
        return {"frames_compared": 0, "note": "frame counts differ: %d against %d" % (zuk.shape[0], results.shape[0])}
    zuk = zuk[:, :results.shape[1]]
    unit = np.array([0.1] + [0.001] * (results.shape[1] - 1))
    close = np.abs(results - zuk) <= unit * 1.01
    return {"frames_compared": int(zuk.shape[0]), "share_within_last_digit": float(close.all(axis=1).mean()),
            "largest_difference": float(np.abs(results - zuk).max())}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("recording")
    parser.add_argument("--window", type=float, default=20.0)
    parser.add_argument("--step", type=float, default=10.0)
    parser.add_argument("--scale", type=float, default=1.0)
    parser.add_argument("--axes", choices=("both", "khz"), default="both")
    parser.add_argument("--out")
    parser.add_argument("--text", action="store_true")
    parser.add_argument("--block", type=int, default=1024)
    parser.add_argument("--agree", metavar="ZUK_RESULT",
                        help="compare the values with a zuk result file of the same recording (not for timing)")
    args = parser.parse_args()

    began = time.perf_counter()
    rate, x = read_wav(args.recording)
    sample_ms = 1000.0 / rate
    n = min(int(np.rint(args.window / sample_ms)), FFT_SIZE)
    amp = np.sqrt(2.0) * args.scale

    grid, starts = frame_grid(len(x), n, sample_ms, args.step)
    t = np.arange(n)
    with_before = np.arange(n + 1) - 1  # each frame and the sample before it
    window = (0.54 - 0.46 * np.cos(2 * np.pi * (t + 0.5) / n)) / (0.54 * n)
    cal = np.zeros(FFT_SIZE // 2 + 1)
    khz, bark, bark_step = bin_tables(sample_ms)
    lo = max(int(np.rint(FFT_SIZE * 0.0 * sample_ms)), 1)
    hi = min(int(np.rint(FFT_SIZE * (0.5 / sample_ms) * sample_ms)), FFT_SIZE // 2 - 1)
    bins = slice(lo, hi + 1)
    khz_x, bark_x, bark_w = khz[bins], bark[bins], bark_step[bins]

    columns = 5 if args.axes == "khz" else 9
    results = np.zeros((len(starts), columns), dtype=np.float32)
    loud_total = 0
    for first in range(0, len(starts), args.block):
        s = starts[first:first + args.block]
        raw = x[s[:, None] + with_before].astype(np.float64)
        frame = raw[:, 1:]
        energy = np.einsum("ij,ij->i", frame, frame)
        with np.errstate(divide="ignore"):
            level = np.where(energy > 0, 10 * np.log10(amp * amp * energy / n), LEVEL_FLOOR_DB)
        loud = np.nonzero(level > LEVEL_GATE_DB)[0]
        loud_total += len(loud)
        emphasised = np.diff(raw[loud], axis=1) * (amp * window)
        spectrum = np.fft.rfft(emphasised, n=FFT_SIZE, axis=1)
        power = spectrum.real ** 2 + spectrum.imag ** 2 - cal
        block = results[first:first + len(s)]
        block[loud, 0] = level[loud]
        block[loud, 1:5] = moments(power[:, bins], khz_x)
        if args.axes == "both":
            block[loud, 5:9] = moments(power[:, bins] * bark_w, bark_x)

    if args.out:
        if args.text:
            table = np.column_stack((grid * args.step, results))
            np.savetxt(args.out, table, fmt=["%.0f", "%.1f"] + ["%.3f"] * (columns - 1), delimiter="\t",
                       newline="\r\n")
        else:
            np.save(args.out, results)
    report = {"frames": int(len(starts)), "loud": int(loud_total), "window_samples": n,
              "seconds_inside": round(time.perf_counter() - began, 6)}
    if args.agree:
        report["agree"] = agreement(results, args.agree)
    print(json.dumps(report))


if __name__ == "__main__":
    main()

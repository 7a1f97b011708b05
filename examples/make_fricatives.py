#!/usr/bin/env python3
"""Writes fricatives.wav: a short synthetic recording for trying zuk-run,
and fricatives.TextGrid beside it, which marks where its sounds are.

22050 Hz, mono, 16-bit, 1.2 s: 0.2 s of silence, 0.3 s of an s-like hiss
(noise in the 4.5-9 kHz band), 0.3 s of a sh-like hiss (noise in the
2-4.5 kHz band) and 0.4 s of a vowel-like sound (harmonics of 120 Hz shaped
by resonances at 700, 1200 and 2600 Hz). The noise comes from a fixed
xorshift generator, so every run writes the same samples.

The TextGrid (Praat's long text format, UTF-8) has one interval tier,
"phones": "" for the silence, then "s", "sh" and "a".

Usage: python3 make_fricatives.py [OUT.wav]   (default: fricatives.wav here;
the TextGrid goes beside it, OUT.TextGrid)
Only the standard library is used.
"""

import math
import os
import struct
import sys
import wave

RATE = 22050
FADE_S = 0.015  # raised-cosine ramps at every segment edge


class XorShift32:
    """Uniform noise in [-1, 1) that does not depend on Python's own PRNG."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def next(self):
        x = self.state
        x ^= (x << 13) & 0xFFFFFFFF
        x ^= x >> 17
        x ^= (x << 5) & 0xFFFFFFFF
        self.state = x
        return x / 2147483648.0 - 1.0


def biquad(samples, kind, freq, q=math.sqrt(0.5)):
    """Second-order low- or high-pass (the usual bilinear-transform design)."""
    w0 = 2 * math.pi * freq / RATE
    alpha = math.sin(w0) / (2 * q)
    cw = math.cos(w0)
    if kind == "low":
        b = [(1 - cw) / 2, 1 - cw, (1 - cw) / 2]
    else:
        b = [(1 + cw) / 2, -(1 + cw), (1 + cw) / 2]
    a = [1 + alpha, -2 * cw, 1 - alpha]
    out = []
    x1 = x2 = y1 = y2 = 0.0
    for x in samples:
        y = (b[0] * x + b[1] * x1 + b[2] * x2 - a[1] * y1 - a[2] * y2) / a[0]
        x2, x1, y2, y1 = x1, x, y1, y
        out.append(y)
    return out


def noise_band(count, low_hz, high_hz, seed):
    rng = XorShift32(seed)
    # Half a second of lead-in lets the filters settle before the kept part.
    lead = RATE // 2
    s = [rng.next() for _ in range(count + lead)]
    for _ in range(2):  # fourth-order band edges
        s = biquad(s, "high", low_hz)
        s = biquad(s, "low", high_hz)
    return s[lead:]


def vowel(count, f0=120.0, formants=((700, 110), (1200, 120), (2600, 160))):
    def gain(f):
        g = 1.0
        for fc, bw in formants:
            r = f / fc
            g /= math.sqrt((1 - r * r) ** 2 + (f * bw / (fc * fc)) ** 2)
        return g

    harmonics = [(k * f0, gain(k * f0) / k) for k in range(1, int(5000 / f0) + 1)]
    return [sum(a * math.sin(2 * math.pi * f * n / RATE) for f, a in harmonics)
            for n in range(count)]


def shaped(samples, peak):
    """Scaled to `peak` and faded in and out."""
    top = max(abs(x) for x in samples)
    fade = int(FADE_S * RATE)
    out = []
    for n, x in enumerate(samples):
        edge = min(n, len(samples) - 1 - n)
        ramp = 1.0 if edge >= fade else 0.5 - 0.5 * math.cos(math.pi * edge / fade)
        out.append(x / top * peak * ramp)
    return out


def write_textgrid(path, total_s, intervals):
    """Praat's long text format: every value named, one a line."""
    lines = ['File type = "ooTextFile"', 'Object class = "TextGrid"', "",
             "xmin = 0 ", "xmax = %.15g " % total_s, "tiers? <exists> ", "size = 1 ",
             "item []: ", "    item [1]:", '        class = "IntervalTier" ',
             '        name = "phones" ', "        xmin = 0 ", "        xmax = %s " % total_s,
             "        intervals: size = %d " % len(intervals)]
    for i, (start, end, text) in enumerate(intervals, 1):
        lines += ["        intervals [%d]:" % i, "            xmin = %s " % start,
                  "            xmax = %s " % end, '            text = "%s" ' % text]
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


def main():
    default = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fricatives.wav")
    path = sys.argv[1] if len(sys.argv) > 1 else default
    seconds = lambda s: int(round(s * RATE))
    # (label, seconds): every boundary falls on a whole sample.
    parts = [("", 0.2), ("s", 0.3), ("sh", 0.3), ("a", 0.4)]
    signal = [0.0] * seconds(0.2)
    signal += shaped(noise_band(seconds(0.3), 4500, 9000, seed=0x5EED5), 6000)
    signal += shaped(noise_band(seconds(0.3), 2000, 4500, seed=0x5EED6), 7000)
    signal += shaped(vowel(seconds(0.4)), 9000)
    intervals = []
    start = 0
    for label, length in parts:
        intervals.append((start / RATE, (start + seconds(length)) / RATE, label))
        start += seconds(length)
    write_textgrid(os.path.splitext(path)[0] + ".TextGrid", start / RATE, intervals)
    frames = b"".join(struct.pack("<h", max(-32768, min(32767, int(round(x))))) for x in signal)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(frames)


if __name__ == "__main__":
    main()

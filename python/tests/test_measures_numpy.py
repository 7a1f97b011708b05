"""The measures beyond the moments recomputed in numpy: every loud frame's
power spectrum transformed here (the pre-emphasised frame times the
amplitude factor under the Hamming window, numpy's FFT), its bands, peak
and slope taken in long double by the manual's definitions
(docs/reference/definitions.md), against the values zuk.analyse() gives,
within the digits zuk-run prints.

zuk's Hamming window is a table of singles (each off by up to 6e-8 of
itself), so a bin's amplitude differs from numpy's by a few 1e-9 of the
frame's whole amplitude: a weak bin's level (the trough, a slope over weak
bins) carries that much more besides the printed digits, as `slack`
bounds it."""

import numpy as np
import pytest

import zuk
from conftest import noise


def spectrum(samples, first, n, fft, preemphasis, scale=1.0):
    """P[k] of the frame of n samples from `first` (the sample before it
    taken for the pre-emphasis), bins 0..fft / 2."""
    x = samples.astype(np.float64)
    emphasised = x[first:first + n] - preemphasis * x[first - 1:first + n - 1]
    t = np.arange(n)
    hamming = (0.54 - 0.46 * np.cos(2 * np.pi * (t + 0.5) / n)) / (0.54 * n)
    return np.abs(np.fft.rfft(emphasised * np.sqrt(2) * scale * hamming, fft)) ** 2


# A bin amplitude's deviation from numpy's, relative to the frame's whole
# amplitude (the root of the sum of its powers): some 3e-9 is seen.
AMPLITUDE_DEVIATION = 1e-8


def measures(power, used, edges, slope_band):
    """The README's values of `power` for the settings zuk ran with, each
    with the slack zuk's single-precision transform leaves it."""
    fft, sample_ms = used["fft_size"], used["sample_ms"]
    lo, hi = used["lo_bin"], used["hi_bin"]
    p = power.astype(np.longdouble)

    def bin_of(khz):
        return int(np.rint(fft * sample_ms * khz))

    def khz(k):
        return np.longdouble(k) / (np.longdouble(fft) * np.longdouble(sample_ms))

    def level(x):
        return 10 * np.log10(np.longdouble(x))

    whole = float(p.sum())

    def slack(x):
        """How far L(x) of a power x can lie from numpy's."""
        return 20 / np.log(10) * 2 * AMPLITUDE_DEVIATION * np.sqrt(whole / float(x))

    def band(a, b):
        return max(a, lo), min(b, hi)

    low, mid, high = band(bin_of(edges[0]), bin_of(edges[1]) - 1), band(bin_of(edges[1]), bin_of(edges[2]) - 1), \
        band(bin_of(edges[2]), hi)
    sums = [p[a:b + 1].sum() for a, b in (low, mid, high)]
    levels, slacks = [level(x) for x in sums], [slack(x) for x in sums]
    peak = mid[0] + int(np.argmax(p[mid[0]:mid[1] + 1]))
    peak_db = level(p[peak])
    trough = p[low[0]:low[1] + 1].min()
    a, b = band(bin_of(slope_band[0]), bin_of(slope_band[1]) - 1) if slope_band else mid
    x = np.array([khz(k) for k in range(a, b + 1)], dtype=np.longdouble)
    y = np.array([level(p[k]) for k in range(a, b + 1)], dtype=np.longdouble)
    dy = np.array([slack(p[k]) for k in range(a, b + 1)])
    spread = ((x - x.mean()) ** 2).sum()
    slope = ((x - x.mean()) * (y - y.mean())).sum() / spread
    slope_slack = float((np.abs(x - x.mean()) * dy).sum() / spread)
    return {"band_low_db": (levels[0], slacks[0]), "band_mid_db": (levels[1], slacks[1]),
            "band_high_db": (levels[2], slacks[2]),
            "balance_mid_low_db": (levels[1] - levels[0], slacks[1] + slacks[0]),
            "balance_mid_high_db": (levels[1] - levels[2], slacks[1] + slacks[2]),
            "peak_khz": (khz(peak), 0), "peak_db": (peak_db, slack(p[peak])),
            "peak_erb": (np.longdouble("21.4") * np.log10(1 + np.longdouble("4.37") * khz(peak)), 0),
            "trough_depth_db": (peak_db - level(trough), slack(p[peak]) + slack(trough)),
            "slope_db_per_khz": (slope, slope_slack),
            "slope_intercept_db": (y.mean() - slope * x.mean(), dy.mean() + float(abs(x.mean())) * slope_slack)}


def printed(name, value):
    """The value as zuk-run prints it: dB with 2 decimals, the others 3."""
    return round(float(value), 2 if name.endswith("_db") else 3)


@pytest.mark.parametrize("rate, settings, edges, slope_band", [
    (22050, {}, (0.55, 3, 7), None),
    (44100, dict(window_ms=40.0, fft=2048), (1, 2.5, 5), (0.5, 10)),
    (16000, dict(preemphasis=0.9, low_khz=0.3, high_khz=6.5, step_ms=7.0), (0.2, 2, 4), (1, 7.5)),
    (96000, dict(window_ms=30.0, fft=4096, scale=0.5), (0.55, 3, 7), (2, 12)),
])
def test_measures_are_numpys_within_the_printed_digits(rate, settings, edges, slope_band):
    t = np.arange(rate // 2) / rate
    tones = 6000 * np.sin(2 * np.pi * 4500 * t) + 2500 * np.sin(2 * np.pi * 1200 * t)
    samples = np.clip(np.rint(tones + noise(rate, len(t), 1500)), -32768, 32767).astype(np.int16)
    extra = dict(measures=("bands", "peak", "slope"), bands=edges)
    if slope_band:
        extra["slope_band"] = slope_band
    frames = zuk.analyse(samples, rate, **settings, **extra)
    used = frames.settings
    n, fft = used["window_samples"], used["fft_size"]
    checked = 0
    for frame in frames:
        first = int(frame["first_sample"])
        if not frame["loud"] or first < 1 or first + n > len(samples):
            continue
        power = spectrum(samples, first, n, fft, settings.get("preemphasis", 1.0), settings.get("scale", 1.0))
        for name, (value, slack) in measures(power, used, edges, slope_band).items():
            decimals = 2 if name.endswith("_db") else 3
            assert abs(printed(name, frame[name]) - float(value)) <= 0.5 * 10.0 ** -decimals + 1e-6 + slack, \
                (name, int(frame["first_sample"]), float(frame[name]), float(value), slack)
        checked += 1
    assert checked >= 10

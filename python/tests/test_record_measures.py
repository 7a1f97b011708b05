"""The measures beyond the moments and the negative share in the records of
zuk.analyse() and zuk.segments(): each value, written as zuk-run writes its
cell, is zuk-run's cell, byte for byte, over a table of settings."""

import csv
import decimal

import numpy as np
import pytest

import zuk
from conftest import EXAMPLES, noise, option_texts, write_wav, zuk_run

MEASURE_OPTIONS = {"measures": "--measures", "bands": "--bands", "slope_band": "--slope-band",
                   "spectrum": "--spectrum"}


def options_of(settings):
    """zuk-run's options for the keyword arguments."""
    args = []
    for key, value in settings.items():
        if key in MEASURE_OPTIONS:
            text = value if isinstance(value, str) else ",".join(
                v if isinstance(v, str) else repr(float(v)) for v in value)
            args += [MEASURE_OPTIONS[key], text]
        elif key not in ("cal", "cal_floor"):
            args += option_texts(**{key: value})
    return args


def cell(name, value):
    """A value as zuk-run's CSV writes it: dB with 2 decimals, the others 3,
    the negative share 4, halves away from 0 as zuk's writer rounds; empty
    for NaN."""
    if np.isnan(value):
        return ""
    decimals = 4 if name.startswith("negative_share") else 2 if name.endswith("_db") else 3
    exact = decimal.Decimal(float(value))  # the float32's value, exactly
    return str(exact.quantize(decimal.Decimal(1).scaleb(-decimals), rounding=decimal.ROUND_HALF_UP))


def table(text):
    return list(csv.DictReader(text.decode().splitlines()))


def recording(tmp_path, rate):
    """Noise whose spectrum tilts and grows louder over a second, after a
    quiet tenth of a second; lowpassed halfway."""
    samples = noise(rate, rate).astype(np.float64)
    samples[rate // 2:] = (samples[rate // 2:] + np.roll(samples, 1)[rate // 2:]) / 2
    samples *= np.linspace(0.2, 3, rate)
    samples[: rate // 10] /= 4000
    samples = np.clip(np.rint(samples), -32768, 32767).astype(np.int16)
    wav = tmp_path / f"take{rate}.wav"
    write_wav(wav, samples, rate)
    return samples, wav


def calibration(tmp_path, rate, settings):
    """A calibration file of lowpassed louder noise, made with `settings`:
    above the take at low frequencies, below it at high ones."""
    hum = noise(rate + 1, rate, 6000).astype(np.float64)
    hum = np.clip(np.rint((hum + np.roll(hum, 1)) / 2), -32768, 32767).astype(np.int16)
    wav, cal = tmp_path / f"hum{rate}.wav", tmp_path / f"hum{rate}.cal"
    write_wav(wav, hum, rate)
    zuk_run([*option_texts(**{k: v for k, v in settings.items() if k in ("window_ms", "step_ms", "fft")}),
             "--calibrate", cal, wav])
    return cal


CASES = [
    (22050, "frames", dict(measures=("bands", "peak", "slope"))),
    (44100, "frames", dict(window_ms=40.0, fft=2048, measures=("bands", "slope"), slope_band=(1, 8))),
    (96000, "frames", dict(window_ms=30.0, fft=4096, step_ms=12.0, measures=("peak",), cal=True)),
    (16000, "points", dict(measures=("bands", "peak", "slope"), spectrum="multitaper:4", cal=True,
                           cal_floor=True)),
    (8000, "points", dict(measures=("peak",), bands=(0.5, 2, 3.5), preemphasis=0.9)),
    (44100, "average", dict(window_ms=40.0, fft=2048, measures=("bands",), spectrum="multitaper")),
    (22050, "average", dict(measures=("slope",), cal=True, low_khz=0.3)),
]


def arguments(tmp_path, rate, settings):
    ours = dict(settings)
    if ours.get("cal"):
        ours["cal"] = calibration(tmp_path, rate, settings)
    else:
        ours.pop("cal", None)
    theirs = options_of(ours)
    if "cal" in ours:
        theirs += ["--cal", ours["cal"]] + (["--cal-floor"] if ours.get("cal_floor") else [])
    return ours, theirs


@pytest.mark.parametrize("rate, measure, settings", CASES)
def test_segment_records_are_zuk_runs_cells(tmp_path, rate, measure, settings):
    samples, wav = recording(tmp_path, rate)
    ours, theirs = arguments(tmp_path, rate, settings)
    segments = [(0.05, 0.4, "a"), (0.35, 0.8, "b"), (0.7, 0.98, "c")]
    ranges = [arg for start, end, _ in segments for arg in ("--range", f"{start!r}:{end!r}")]
    summary_file = tmp_path / "summary.csv"
    done = zuk_run([*ranges, "--measure", measure, *theirs, "--csv", "--summary", summary_file, "-o", "-", wav])
    rows = table(done.stdout)
    frames = zuk.segments(samples, rate, segments, measure=measure, **ours)
    assert len(frames) == len(rows) > 0
    measured = [n for n in rows[0] if n not in ("segment", "segment_label", "position", "first_sample",
                                                "centre_s", "time_ms", "level_db", "label", "flag")
                and n not in zuk.frames.MOMENTS]
    assert measured and all(n in frames.dtype.names for n in measured)
    for name in measured:
        assert [cell(name, v) for v in frames[name]] == [r[name] for r in rows], name
    if "cal" in ours:
        # The share of each frame, point or average is the summary's.
        summary = table(summary_file.read_bytes())
        shares = [n for n in summary[0] if n.startswith("negative_share")]
        assert shares
        share = frames["negative_share"]
        assert np.all(np.isnan(share) == ~frames["loud"])
        assert 0 < np.nanmax(share) and np.nanmin(share) < 1
        if measure == "points":
            got = [[cell("negative_share", v) for v in frames["negative_share"][frames["segment"] == i + 1]]
                   for i in range(len(segments))]
            assert got == [[row[n] for n in shares] for row in summary]
        elif measure == "frames":
            for i, row in enumerate(summary):
                mine = share[(frames["segment"] == i + 1) & frames["loud"]].astype(np.float64)
                assert abs(float(row["negative_share_median"]) - np.median(mine)) <= 5.1e-5


@pytest.mark.parametrize("rate, measure, settings", [c for c in CASES if c[1] == "frames" or
                                                     "spectrum" not in c[2]])
def test_analyse_records_are_zuk_runs_cells(tmp_path, rate, measure, settings):
    samples, wav = recording(tmp_path, rate)
    ours, theirs = arguments(tmp_path, rate, {k: v for k, v in settings.items() if k != "spectrum"})
    rows = table(zuk_run([*theirs, "--csv", "-o", "-", wav]).stdout)
    frames = zuk.analyse(samples, rate, **ours)
    assert len(frames) == len(rows) > 0
    measured = [n for n in rows[0] if n in frames.dtype.names and n not in zuk.frames.MOMENTS
                and n not in ("time_ms", "level_db")]
    assert len(measured) >= 2 if "measures" in ours else measured == ["negative_share"]
    for name in measured:
        assert [cell(name, v) for v in frames[name]] == [r[name] for r in rows], name
    assert ("negative_share" in frames.dtype.names) == ("cal" in ours)
    assert frames.to_lines("x") == zuk.analyse(samples, rate, **{k: v for k, v in ours.items() if k not in
                                                                MEASURE_OPTIONS}).to_lines("x")


def test_no_fields_beyond_the_moments_unless_asked():
    samples, rate = zuk.read(EXAMPLES / "fricatives.wav")
    assert zuk.analyse(samples, rate).dtype == zuk._zuk.frame_dtype()
    grid = EXAMPLES / "fricatives.TextGrid"
    assert not any(n.startswith(("band_", "peak_", "slope_", "negative"))
                   for n in zuk.segments(samples, rate, grid).dtype.names)


@pytest.mark.parametrize("call, extra, words", [
    ("analyse", dict(spectrum="multitaper"), "points and average"),
    ("segments", dict(spectrum="multitaper:4"), "points and average"),
    ("analyse", dict(bands=(0.5, 3, 7)), "bands sets the bands"),
    ("segments", dict(measures=("peak",), slope_band=(1, 4)), "slope_band sets the band"),
    ("analyse", dict(measures=("loudness",)), "measures are moments"),
])
def test_unfit_measures_are_refused(call, extra, words):
    samples, rate = zuk.read(EXAMPLES / "fricatives.wav")
    args = (samples, rate) if call == "analyse" else (samples, rate, EXAMPLES / "fricatives.TextGrid")
    with pytest.raises(ValueError, match=words):
        getattr(zuk, call)(*args, **extra)

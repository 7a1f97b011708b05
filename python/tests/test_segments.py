"""zuk.segments() and zuk.summary() against zuk-run's segment measures:
the summary file and the per-frame lines byte for byte, on the bundled
example's TextGrid and on random signals, segments and settings."""

import csv
import warnings

import numpy as np
import pytest

import zuk
from conftest import EXAMPLES, noise, option_texts, write_wav, zuk_run

MEASURES = ["frames", "points", "average"]


def zuk_run_segments(tmp_path, source, measure, settings=(), extra=()):
    """zuk-run's summary file and per-frame lines for one recording."""
    summary = tmp_path / f"{measure}.csv"
    done = zuk_run([*source, "--measure", measure, *settings, *extra, "--summary", summary,
                    "--label", "take", "-o", "-"])
    return summary.read_bytes(), done.stdout


@pytest.mark.parametrize("measure", MEASURES)
def test_bundled_example_is_zuk_runs(tmp_path, measure):
    wav, grid = EXAMPLES / "fricatives.wav", EXAMPLES / "fricatives.TextGrid"
    summary_file, lines = zuk_run_segments(tmp_path, ["--textgrid", grid, wav], measure)
    samples, rate = zuk.read(wav)
    summary = zuk.summary(samples, rate, grid, measure=measure, recording=str(wav))
    assert summary.to_csv() == summary_file
    frames = zuk.segments(samples, rate, grid, measure=measure)
    assert frames.to_lines("take") == lines
    if measure == "frames":
        assert summary_file == (EXAMPLES / "fricatives.summary.csv").read_bytes().replace(
            b"fricatives.wav,", str(wav).encode() + b",")


@pytest.mark.parametrize("measure", MEASURES)
def test_frame_places_are_zuk_runs(tmp_path, measure):
    """first_sample and centre_s are the places zuk-run's per-frame CSV gives
    (its first_sample counts from 1; centre_s is the time of the frame's
    centre sample)."""
    wav, grid = EXAMPLES / "fricatives.wav", EXAMPLES / "fricatives.TextGrid"
    settings = dict(window_ms=23.0, start_ms=3.7)  # an odd window: 507 samples
    _, table = zuk_run_segments(tmp_path, ["--textgrid", grid, wav], measure, option_texts(**settings), ["--csv"])
    rows = list(csv.DictReader(table.decode().splitlines()))
    samples, rate = zuk.read(wav)
    frames = zuk.segments(samples, rate, grid, measure=measure, **settings)
    assert len(rows) == len(frames) > 0
    assert [int(r["first_sample"]) for r in rows] == list(frames["first_sample"] + 1)
    assert [r["centre_s"] for r in rows] == [f"{c:.9f}" for c in frames["centre_s"]]


def random_case(seed, tmp_path):
    rng = np.random.default_rng(seed)
    rate = int(rng.choice([11025, 16000, 22050]))
    samples = noise(seed, int(rate * rng.uniform(0.6, 1.2)))
    samples[: rate // 10] //= 4000  # a quiet start
    settings = dict(window_ms=float(rng.choice([None, 10.0, 23.5]) or 0) or None,
                    step_ms=float(rng.uniform(2, 9)), start_ms=float(rng.uniform(0, 40)))
    duration = len(samples) / rate + settings["start_ms"] / 1000
    rows = []
    for i in range(7):
        start = float(rng.uniform(-0.05, duration))
        rows.append((start, start + float(rng.uniform(0.004, 0.3)), ["s", "sh", "a,\"b\"", "x"][i % 4]))
    table = tmp_path / "segments.csv"
    with open(table, "w", newline="") as out:
        writer = csv.writer(out)
        for start, end, label in rows:
            writer.writerow(["", repr(start), repr(end), label])
    wav = tmp_path / "take.wav"
    write_wav(wav, samples, rate)
    return samples, rate, settings, rows, table, wav


@pytest.mark.parametrize("seed", [1, 2, 3])
def test_random_segments_are_zuk_runs(tmp_path, seed):
    samples, rate, settings, rows, table, wav = random_case(seed, tmp_path)
    for measure in MEASURES:
        summary_file, lines = zuk_run_segments(
            tmp_path, ["--segments", table, wav], measure, option_texts(**settings), ["--match", "s|sh|a.*"])
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")  # clipped segments are noted
            summary = zuk.summary(samples, rate, rows, measure=measure, match="s|sh|a.*",
                                  recording=str(wav), **settings)
            frames = zuk.segments(samples, rate, rows, measure=measure, match="s|sh|a.*", **settings)
        assert summary.to_csv() == summary_file, measure
        assert frames.to_lines("take") == lines, measure
        # The records are the cells' numbers, NaN where a cell is empty.
        for name in summary.dtype.names[9:-1]:
            cells = [row[summary.dtype.names.index(name)] for row in summary.cells]
            assert np.array_equal(summary[name], [float(c) if c else np.nan for c in cells], equal_nan=True)


def test_frames_are_analyse_records_of_their_segment():
    samples, rate = zuk.read(EXAMPLES / "fricatives.wav")
    whole = zuk.analyse(samples, rate)
    frames = zuk.segments(samples, rate, [(0.2, 0.5, "s"), (0.3, 0.35, "t")], portion=(0.1, 0.9))
    picked = whole[np.searchsorted(whole["first_sample"], frames["first_sample"])]
    records = frames.frames()
    for name in records.dtype.names:
        assert np.array_equal(records[name], picked[name], equal_nan=records[name].dtype.kind == "f")
    assert list(np.unique(frames["segment"])) == [1, 2]
    assert set(frames.labels[frames["segment"] == 2]) == {"t"}
    window_s = whole.settings["window_ms"] / 1000
    starts = frames["first_sample"][frames["segment"] == 1] / rate
    assert starts.min() >= 0.23 - 1 / rate and starts.max() + window_s <= 0.47 + 1 / rate


def test_notes_and_warnings_are_zuk_runs():
    samples, rate = zuk.read(EXAMPLES / "fricatives.wav")
    with pytest.warns(UserWarning, match="runs past the recording"):
        summary = zuk.summary(samples, rate, [(0.2, 0.5, "s"), (0.9, 9.0, "z")])
    assert "clipped to the recording" in summary["note"][1]
    with pytest.warns(UserWarning, match='labels present: "" "s" "sh"'):
        assert len(zuk.summary(samples, rate, EXAMPLES / "fricatives.TextGrid", match="z")) == 0


@pytest.mark.parametrize("arguments, error, words", [
    (dict(segments=EXAMPLES / "fricatives.TextGrid", tier="words"), ValueError, "tiers"),
    (dict(segments=EXAMPLES / "fricatives.TextGrid", match="("), ValueError, "does not compile"),
    (dict(segments=EXAMPLES / "fricatives.wav"), ValueError, "fricatives.wav:"),
    (dict(segments=EXAMPLES / "missing.TextGrid"), FileNotFoundError, "missing.TextGrid"),
    (dict(segments=[(0.3, 0.2, "s")]), ValueError, "before the end"),
    (dict(segments=[(0.2, "x", "s")]), TypeError, "must be a number"),
    (dict(segments=[(0.2, 0.3)]), TypeError, "(start, end, label)"),
    (dict(segments=[(0.2, 0.3, "s")], tier="phones"), ValueError, "TextGrid"),
    (dict(segments=[(0.2, 0.3, "s")], measure="mean"), ValueError, "frames, points, average"),
    (dict(segments=[(0.2, 0.3, "s")], at=(0.5,)), ValueError, "points"),
    (dict(segments=[(0.2, 0.3, "s")], measure="points", at=(0.5, 1.5)), ValueError, "proportion"),
    (dict(segments=[(0.2, 0.3, "s")], measure="points", portion=(0.1, 0.9)), ValueError, "portion"),
    (dict(segments=[(0.2, 0.3, "s")], portion=(0.9, 0.1)), ValueError, "below"),
    (dict(segments=[(0.2, 0.3, "s")], measure="average", windows=0), ValueError, "at least 1"),
    (dict(segments=[(0.2, 0.3, "s")], measure="average", windows=1001), ValueError, "at most 1000"),
    (dict(segments=[(0.2, 0.3, "s\udc80")]), ValueError, "segments[0] label holds '\\udc80'"),
    (dict(segments=[(0.2, 0.3, "s")], match="s\ud800"), ValueError, "match holds"),
    (dict(segments=[(0.2, 0.3, "s")], cal="missing.cal"), OSError, "missing.cal"),
])
def test_unfit_segments_are_refused_with_a_reason(arguments, error, words):
    samples, rate = zuk.read(EXAMPLES / "fricatives.wav")
    with pytest.raises(error) as raised:
        zuk.summary(samples, rate, **arguments)
    assert words in str(raised.value)


def test_summary_to_pandas():
    pandas = pytest.importorskip("pandas")
    samples, rate = zuk.read(EXAMPLES / "fricatives.wav")
    summary = zuk.summary(samples, rate, EXAMPLES / "fricatives.TextGrid")
    table = summary.to_pandas()
    assert list(table.columns) == list(summary.dtype.names)
    assert isinstance(table, pandas.DataFrame)
    frames = zuk.segments(samples, rate, EXAMPLES / "fricatives.TextGrid").to_pandas()
    assert list(frames["segment_label"].unique()) == list(summary["label"])


def test_messages_name_the_arguments_not_zuk_runs_options():
    samples, rate = zuk.read(EXAMPLES / "fricatives.wav")
    with pytest.warns(UserWarning) as caught:
        zuk.summary(samples, rate, EXAMPLES / "fricatives.TextGrid", match="z")
    assert [str(w.message) for w in caught] == [
        f'no segment of tier "phones" of {EXAMPLES / "fricatives.TextGrid"} matches '
        "match='z'; labels present: \"\" \"s\" \"sh\" \"a\""]
    with pytest.raises(ValueError) as raised:
        zuk.summary(samples, rate, [(0.2, 0.3, "s")], match="(")
    assert str(raised.value).startswith('match: the regex "(" does not compile')


def test_whole_and_real_proportions_give_the_same_columns_and_notes():
    samples, rate = zuk.read(EXAMPLES / "fricatives.wav")
    rows = [(0.0, 0.3, "s"), (0.5, 0.8, "sh")]  # no window centred at the recording's start
    whole = zuk.summary(samples, rate, rows, measure="points", at=[0, 1])
    real = zuk.summary(samples, rate, rows, measure="points", at=[0.0, 1.0])
    assert whole.dtype.names == real.dtype.names and "khz_centroid_0" in whole.dtype.names
    assert whole.to_csv() == real.to_csv()
    assert whole["note"][0] == "no whole window in the recording at 0.0"


def test_match_takes_the_label_as_code_points_in_nfc():
    # The same pattern rules as zuk-run's --match: precomposed and combining
    # spellings alike, "." one character.
    rate = 16000
    rows = [(0.1, 0.3, "\u00e9"), (0.4, 0.6, "e\u0301"), (0.7, 0.9, "ab")]
    for match, labels in [("\u00e9", ["\u00e9", "e\u0301"]), (".", ["\u00e9", "e\u0301"]), ("(a|b)*", ["ab"])]:
        summary = zuk.summary(noise(4, rate), rate, rows, match=match)
        assert [row[3] for row in summary.cells] == labels, match


@pytest.mark.parametrize("measure, extra, options", [
    ("frames", dict(measures=("bands", "peak", "slope")), ["--measures", "bands,peak,slope"]),
    ("points", dict(measures=("peak",), bands=(0.5, 3, 8)), ["--measures", "peak", "--bands", "0.5,3,8"]),
    ("average", dict(measures=("bands", "slope"), slope_band=(2, 9), spectrum="multitaper:4"),
     ["--measures", "bands,slope", "--slope-band", "2,9", "--spectrum", "multitaper:4"]),
])
def test_measures_beyond_the_moments_are_zuk_runs(tmp_path, measure, extra, options):
    wav = EXAMPLES / "fricatives.wav"
    samples, rate = zuk.read(wav)
    ours = zuk.summary(samples, rate, EXAMPLES / "fricatives.TextGrid", measure=measure, recording=str(wav),
                       **extra)
    assert any(name.startswith(("band_", "peak_", "slope_")) for name in ours.dtype.names)
    theirs = zuk_run(["--textgrid", EXAMPLES / "fricatives.TextGrid", "--measure", measure, *options,
                      "--summary", "-", wav]).stdout
    assert ours.to_csv() == theirs


@pytest.mark.parametrize("extra, words", [
    (dict(measures=("loudness",)), "measures are moments"),
    (dict(measures=("bands",), bands=(3, 0.5, 7)), "each above the one before"),
    (dict(measures=("slope",), slope_band=(1,)), "2 frequencies"),
    (dict(measure="average", spectrum="multitaper:65"), "1 to 64"),
])
def test_unfit_measures_are_refused(extra, words):
    samples, rate = zuk.read(EXAMPLES / "fricatives.wav")
    with pytest.raises(ValueError, match=words):
        zuk.summary(samples, rate, EXAMPLES / "fricatives.TextGrid", **extra)

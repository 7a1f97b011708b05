"""zuk.analyse: zuk's numbers in memory, and zuk's lines from them, byte
for byte as the real zuk writes them through zuk-run."""

import threading
import warnings

import numpy as np
import pytest

import zuk
from conftest import EXAMPLES, noise, option_texts, write_wav, zuk_run


def test_bundled_example_gives_the_golden_lines():
    samples, rate = zuk.read(EXAMPLES / "fricatives.wav")
    frames = zuk.analyse(samples, rate)
    assert frames.to_lines("fricatives") == (EXAMPLES / "fricatives.expected.txt").read_bytes()


def signal(seed, count, kind):
    """Test signals: noise, noise with silent stretches, a chirp."""
    x = noise(seed, count)
    if kind == "gaps":
        x[count // 5: count // 3] = 0
        x[-count // 6:] = 0
    elif kind == "chirp":
        t = np.arange(count) / 16000
        x = (12000 * np.sin(2 * np.pi * (200 + 2000 * t) * t)).astype(np.int16)
    return x


# Random signals and settings; every case is also run by the real zuk.
CASES = [
    dict(rate=22050, count=30000, kind="noise"),
    dict(rate=16000, count=24000, kind="gaps", window_ms=10.0, step_ms=3.5),
    dict(rate=44100, count=50000, kind="chirp", window_ms=23.2, low_khz=0.3, high_khz=8.0),
    dict(rate=8000, count=9000, kind="noise", window_ms=200.0, fft=1024),  # cut to 1024 samples
    dict(rate=8000, count=9000, kind="noise", window_ms=200.0),        # 1600 samples: 2048 points
    dict(rate=11025, count=12000, kind="gaps", step_ms=12.0, start_ms=-35.5, scale=0.001),
    dict(rate=48000, count=40000, kind="noise", high_khz=30.0),        # capped at half the rate
    dict(rate=22050, count=5000, kind="noise", window_ms=0.03),        # frames of 1 sample
    dict(rate=16000, count=20000, kind="noise", scale=1e-6),           # every frame quiet
]


@pytest.mark.parametrize("case", CASES, ids=[str(i) for i in range(len(CASES))])
def test_lines_equal_zuks(tmp_path, case):
    case = dict(case)
    rate, count, kind = case.pop("rate"), case.pop("count"), case.pop("kind")
    samples = signal(len(tmp_path.name) + count, count, kind)
    wav = tmp_path / "take.wav"
    write_wav(wav, samples, rate)
    expected = zuk_run([*option_texts(**case), "--label", "take", wav]).stdout
    frames = zuk.analyse(samples, rate, **case)
    assert frames.to_lines("take") == expected
    # Float samples map as zuk-run maps a floating-point recording.
    floats = samples / 32768.0
    write_wav(wav, floats, rate, "float32")
    expected = zuk_run([*option_texts(**case), "--label", "take", wav]).stdout
    assert zuk.analyse(floats.astype(np.float32), rate, **case).to_lines("take") == expected


def test_records_describe_the_frames():
    rate, start_ms = 16000, 12.5
    samples = signal(7, 8000, "gaps")
    frames = zuk.analyse(samples, rate, window_ms=20, step_ms=10, start_ms=start_ms)
    n = 320
    assert frames.dtype.names[:5] == ("time_ms", "first_sample", "centre_s", "loud", "level_db")
    assert all(frames.dtype[name] == np.float32 for name in frames.dtype.names[4:])
    assert len(frames) > 0 and frames.settings["window_ms"] == 20
    first = frames["first_sample"]
    assert (first >= 1).all() and (first + n <= len(samples)).all() and (np.diff(first) > 0).all()
    sample_ms = 1000 / rate
    # The centre is zuk-run's: the time of the frame's centre sample, within
    # half a sample of its grid time (not the middle of an even frame's samples).
    actual_ms = start_ms + (first + n // 2 - 1) * sample_ms
    np.testing.assert_allclose(frames["centre_s"], actual_ms / 1000, rtol=1e-13, atol=0)
    assert (np.abs(actual_ms - frames["time_ms"]) <= sample_ms / 2 + 1e-9).all()
    loud = frames["loud"]
    assert loud.any() and not loud.all()
    assert (frames["level_db"][loud] > -80).all() and (frames["level_db"][~loud] <= -80).all()
    for name in zuk.frames.MOMENTS:
        assert np.isnan(frames[name][~loud]).all() and np.isfinite(frames[name][loud]).all()
    # Quiet stretches are silent: exactly the floor level.
    assert (frames["level_db"][~loud] == np.float32(-99.99)).all()


def test_threads_give_the_results_of_one():
    signals = [(signal(s, 60000, kind), rate) for s, kind, rate in
               [(1, "noise", 22050), (2, "chirp", 16000), (3, "gaps", 44100), (4, "noise", 8000)]]
    alone = [zuk.analyse(x, rate).to_lines() for x, rate in signals]
    together = [None] * len(signals)

    def measure(i):
        x, rate = signals[i]
        together[i] = zuk.analyse(x, rate).to_lines()

    threads = [threading.Thread(target=measure, args=(i,)) for i in range(len(signals))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert together == alone


ODD_SAMPLES = [
    ("empty", np.zeros(0, np.int16)),
    ("one sample", np.array([1000], np.int16)),
    ("one frame", noise(5, 442)),
    ("every other", noise(6, 20000)[::2]),
    ("reversed", noise(7, 10000)[::-1]),
    ("big-endian", noise(8, 10000).astype(">i2")),
    ("NaN floats", np.where(np.arange(10000) % 3 == 0, np.nan, noise(9, 10000) / 32768.0)),
    ("beyond full scale", noise(10, 10000) / 1000.0),
]


@pytest.mark.parametrize("name, samples", ODD_SAMPLES, ids=[c[0] for c in ODD_SAMPLES])
def test_odd_arrays_measure_as_their_samples(name, samples):
    frames = zuk.analyse(samples, 22050)
    expected = zuk.analyse(np.array(zuk.as_samples(samples)), 22050)
    assert frames.to_lines("x") == expected.to_lines("x")
    np.testing.assert_array_equal(frames.view(np.ndarray), expected.view(np.ndarray))


def test_empty_and_short_signals_have_no_frames():
    for count in (0, 1, 100):
        frames = zuk.analyse(np.zeros(count, np.int16), 22050)
        assert len(frames) == 0 and frames.to_lines() == b""


ARGUMENT_ERRORS = [
    (dict(rate=0), ValueError, "rate"),
    (dict(rate=-8000), ValueError, "rate"),
    (dict(rate=float("nan")), ValueError, "rate"),
    (dict(rate=float("inf")), ValueError, "rate"),
    (dict(rate=1e-320), ValueError, "rate"),
    (dict(rate="8000"), TypeError, "rate"),
    (dict(rate=True), TypeError, "rate"),
    (dict(rate=None), TypeError, "rate"),
    (dict(window_ms=0), ValueError, "window_ms"),
    (dict(window_ms=-20), ValueError, "window_ms"),
    (dict(window_ms=float("nan")), ValueError, "window_ms"),
    (dict(window_ms="20"), TypeError, "window_ms"),
    (dict(step_ms=0), ValueError, "step_ms"),
    (dict(step_ms=-1.0), ValueError, "step_ms"),
    (dict(low_khz=float("inf")), ValueError, "low_khz"),
    (dict(high_khz=[8]), TypeError, "high_khz"),
    (dict(scale=float("nan")), ValueError, "scale"),
    (dict(scale=None), TypeError, "scale"),
    (dict(start_ms=float("-inf")), ValueError, "start_ms"),
    (dict(cal=np.zeros(512, np.float32)), ValueError, "513"),
    (dict(cal=np.zeros((513, 1), np.float32)), ValueError, "513"),
    (dict(cal=np.zeros(513, np.complex64)), TypeError, "cal"),
    (dict(cal=np.full(513, np.inf, np.float32)), ValueError, "finite"),
    (dict(cal=np.full(513, 1e39)), ValueError, "finite"),
    (dict(cal=3), ValueError, "513"),
    (dict(cal="no/such/file.cal"), OSError, "calibration file"),
    (dict(cal=np.zeros(513, np.float32), fft=2048), ValueError, "1025 powers"),
    (dict(cal=np.zeros(1025, np.float32), window_ms=10), ValueError, "513 powers"),
    (dict(fft=1000), ValueError, "fft"),
    (dict(fft=2048.0), TypeError, "fft"),
    (dict(fft="2048"), TypeError, "fft"),
    (dict(fft=True), TypeError, "fft"),
    (dict(preemphasis=float("nan")), ValueError, "preemphasis"),
    (dict(preemphasis=None), TypeError, "preemphasis"),
    (dict(gate_dbfs="-60"), TypeError, "gate_dbfs"),
    (dict(gate_dbfs=float("inf")), ValueError, "gate_dbfs"),
    (dict(gate_dbfs=-60, scale=0.5), ValueError, "cannot go with scale"),
    (dict(cal_floor=1), TypeError, "cal_floor"),
    (dict(cal_floor=True), ValueError, "cal_floor goes with cal"),
]


@pytest.mark.parametrize("arguments, error, words", ARGUMENT_ERRORS,
                         ids=[str(a) for a, _, _ in ARGUMENT_ERRORS])
def test_unfit_arguments_are_refused_with_a_reason(arguments, error, words):
    arguments = {"rate": 22050, **arguments}
    with pytest.raises(error, match=words):
        zuk.analyse(noise(1, 4000), **arguments)


# Limits that leave the moments no bin: zuk would write 0.000 for every
# loud frame; zuk-run refuses them, and so does analyse().
EMPTY_BIN_RANGES = [
    dict(low_khz=5.0, high_khz=1.0),
    dict(low_khz=3.0, high_khz=3.0),
    dict(low_khz=30.0),            # above half the rate, the default upper limit
    dict(low_khz=25.0, high_khz=40.0),  # high capped at half the rate, below low
]


@pytest.mark.parametrize("limits", EMPTY_BIN_RANGES, ids=[str(c) for c in EMPTY_BIN_RANGES])
def test_limits_without_bins_are_refused_as_zuk_run_refuses_them(tmp_path, limits):
    samples = noise(3, 5000)
    wav = tmp_path / "take.wav"
    write_wav(wav, samples, 48000)
    assert zuk_run([*option_texts(**limits), wav], check=False).returncode == 2
    with pytest.raises(ValueError, match="no bin is left for the moments"):
        zuk.analyse(samples, 48000, **limits)


def test_settings_must_be_keywords():
    with pytest.raises(TypeError):
        zuk.analyse(noise(1, 4000), 22050, 20.0)


# Settings that make zuk's run fail, and the report zuk-run gets from zuk.
RUNTIME_ERRORS = [
    (dict(step_ms=1e-9), 207, "0002:0007"),                  # less than 1/1024 of a sample
    (dict(start_ms=1e20, step_ms=1e-3), 207, "0002:0003"),   # the step is lost in the time
    (dict(start_ms=1e308, step_ms=1e300), 205, "0002:0002"),
    (dict(scale=1.5e308), 205, "0001:0003"),                 # sqrt(2) * scale beyond a double
    (dict(scale=1e38), 205, "0002:0005"),                    # pre-emphasised samples beyond a single
]


@pytest.mark.parametrize("arguments, code, place", RUNTIME_ERRORS,
                         ids=[str(a) for a, _, _ in RUNTIME_ERRORS])
def test_runtime_errors_are_zuks(tmp_path, arguments, code, place):
    samples = noise(2, 5000)
    wav = tmp_path / "take.wav"
    write_wav(wav, samples, 22050)
    report = zuk_run([*option_texts(**arguments), wav], check=False).stderr.decode()
    assert f"runtime error {code} " in report and f"[place {place}]" in report, report
    with pytest.raises(zuk.RuntimeError) as caught:
        zuk.analyse(samples, 22050, **arguments)
    e = caught.value
    assert (e.code, e.place) == (code, place) and isinstance(e, RuntimeError)
    assert e.words and e.words in str(e)


def test_to_pandas():
    pandas = pytest.importorskip("pandas")
    frames = zuk.analyse(signal(3, 20000, "gaps"), 16000)
    table = frames.to_pandas()
    assert isinstance(table, pandas.DataFrame) and len(table) == len(frames)
    assert list(table.columns) == list(frames.dtype.names)
    np.testing.assert_array_equal(table["khz_centroid"].to_numpy(), frames["khz_centroid"])
    assert table["khz_centroid"].dtype == np.float32


# (rate, settings): windows zuk-run cuts to its transform, and ones it does not.
WINDOW_CASES = [
    (8000, dict(window_ms=200.0, fft=1024)),   # 1600 samples in 1024 points
    (96000, dict()),                           # the default 20 ms: 1920 samples
    (96000, dict(fft=2048)),                   # held by 2048 points
    (8000, dict(window_ms=200.0)),             # takes a 2048-point transform
    (8000, dict(window_ms=600.0)),             # 4800 samples: beyond 4096 points
    (22050, dict()),
]


@pytest.mark.parametrize("rate, settings", WINDOW_CASES, ids=[str(c) for c in WINDOW_CASES])
def test_a_cut_window_is_warned_of_as_zuk_run_notes_it(tmp_path, rate, settings):
    samples = noise(4, rate // 2 + 5000)
    wav = tmp_path / "take.wav"
    write_wav(wav, samples, rate)
    noted = "is longer than" in zuk_run([*option_texts(**settings), wav]).stderr.decode()
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        frames = zuk.analyse(samples, rate, **settings)
        zuk.calibrate(samples, rate, **settings)
        zuk.segments(samples, rate, [(0.1, 0.3, "s")], **settings)
    texts = [str(w.message) for w in caught]
    assert len(texts) == (3 if noted else 0), texts
    assert frames.settings["window_cut"] == noted
    for text in texts:
        assert "transform holds" in text and "--" not in text
        assert f"{frames.settings['window_ms']!r} ms" in text
        assert ("window_ms=" in text) == ("window_ms" in settings)
    assert all(w.filename == __file__ for w in caught)  # the caller's line


def test_quiet_frames_keep_their_measured_level():
    """A quiet frame's moments are NaN, but its level is the one measured:
    the gate decides `loud` and nothing else."""
    # Noise fading in, and a silent stretch.
    samples = (noise(11, 16000, amplitude=1000) * np.linspace(0.001, 1, 16000)).astype(np.int16)
    samples[12000:14000] = 0
    gated = zuk.analyse(samples, 16000, gate_dbfs=-40.0)
    measured = zuk.analyse(samples, 16000, scale=zuk.FULL_SCALE_UNIT)
    np.testing.assert_array_equal(gated["level_db"], measured["level_db"])
    quiet = ~gated["loud"]
    assert quiet.any() and gated["loud"].any()
    assert (gated["loud"] == (gated["level_db"] > -40)).all()
    for name in zuk.frames.MOMENTS:
        assert np.isnan(gated[name][quiet]).all()
        assert np.isfinite(measured[name][quiet & measured["loud"]]).all()
    # Frames with sound have the level of their samples, quiet or loud;
    # silent ones zuk's floor for a frame without energy.
    n = gated.settings["window_samples"]
    for frame in gated[quiet]:
        x = samples[frame["first_sample"]:][:n].astype(np.float64) * zuk.FULL_SCALE_UNIT
        power = 2 * np.mean(x * x)
        expected = 10 * np.log10(power) if power > 0 else -99.99
        assert abs(frame["level_db"] - expected) < 0.01
    assert len(set(gated["level_db"][quiet].tolist())) > 10


INTERRUPTED_RUN = r"""
import os, signal, sys, threading, time
import numpy as np
import zuk

x = np.random.default_rng(3).integers(-3000, 3000, 16000 * 60, dtype=np.int16)
job = dict(step_ms=0.25)  # some 240,000 frames of a minute's samples
start = time.monotonic()
zuk.analyse(x[: 16000 * 6], 16000, **job)  # a tenth of the job, uninterrupted
tenth = time.monotonic() - start

threading.Timer(tenth / 2, os.kill, (os.getpid(), signal.SIGINT)).start()
start = time.monotonic()
try:
    zuk.analyse(x, 16000, **job)
    print("returned")
except KeyboardInterrupt:
    # Ended, not run to its end: within half the time the whole job takes
    # (ten tenths), whatever else the machine is doing.
    print("interrupted", "early" if time.monotonic() - start < 5 * tenth else "late")
frames = zuk.analyse(x[:16000], 16000)  # and the module works on
print(len(frames))
"""


def test_ctrl_c_ends_a_long_analysis_as_it_runs():
    import os
    import subprocess
    import sys
    done = subprocess.run([sys.executable, "-c", INTERRUPTED_RUN], capture_output=True, text=True,
                          env=dict(os.environ), timeout=600)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == ["interrupted", "early", "98"], done.stdout + done.stderr

"""The same settings mean the same analysis in the module as in zuk-run:
over a table of rates, windows, transforms, pre-emphases, gates and
calibrations, analyse()'s lines, calibrate()'s file and summary()'s CSV
for each measure are zuk-run's, byte for byte."""

import numpy as np
import pytest

import zuk
from conftest import noise, option_texts, write_wav, zuk_run

# rate, window_ms, fft, preemphasis, gate_dbfs, cal ("file": a calibration
# made by zuk.calibrate with the same settings; "floor": with cal_floor).
# A sample of the whole grid: every value at least once, and the windows
# that choose a transform (more than 1024 or 2048 samples, with no fft) or
# are cut to one (no window asked, or fft given).
TABLE = [
    (8000, None, None, 1.0, None, None),          # zuk's own analysis: zuk itself measures
    (8000, 5.0, 2048, 0.0, -60.0, "file"),
    (8000, 80.0, None, 0.95, None, "floor"),      # 640 samples: 1024 points
    (8000, 40.0, 2048, 1.0, -60.0, None),
    (22050, None, 2048, 0.95, None, None),
    (22050, 5.0, None, 1.0, None, "file"),        # zuk's own, with a calibration
    (22050, 40.0, None, 0.0, -60.0, "file"),      # 882 samples: 1024 points
    (22050, 80.0, None, 1.0, None, None),         # 1764 samples: 2048 points
    (22050, 40.0, 2048, 0.95, -60.0, "floor"),
    (44100, None, None, 0.0, None, "file"),
    (44100, 40.0, None, 1.0, None, "file"),       # 1764 samples: 2048 points
    (44100, 80.0, 2048, 0.95, -60.0, None),       # 3528 samples, cut to 2048
    (44100, 5.0, 2048, 1.0, None, None),
    (44100, 80.0, None, 1.0, -60.0, "floor"),     # 3528 samples: 4096 points
    (96000, None, None, 1.0, -60.0, None),        # 1920 samples, no window asked: cut to 1024
    (96000, None, 2048, 1.0, None, "file"),       # 1920 samples in 2048 points
    (96000, 40.0, None, 0.95, None, None),        # 3840 samples: 4096 points
    (96000, 80.0, None, 0.0, None, "file"),       # 7680 samples, cut to 4096
    (96000, 5.0, None, 0.95, -60.0, "file"),
    (96000, 80.0, 2048, 1.0, None, None),         # 7680 samples, cut to 2048
]

SEGMENT = (0.05, 0.35)  # seconds, in recordings of 0.4 s


def recordings(rate, seed):
    """A take with a faint start (about -67 dBFS: quiet under a -60 dBFS
    gate, loud under -80 dBFS and under zuk's -80 dB) and a room whose hum
    exceeds the take near 150 Hz, so the calibration leaves negative powers
    (which cal_floor floors)."""
    count = int(0.4 * rate)
    take = noise(seed, count)
    take[: rate // 20] = noise(seed, rate // 20, amplitude=10)
    hum = 8000 * np.sin(2 * np.pi * 150 * np.arange(count) / rate)
    room = (noise(seed + 1, count, amplitude=400) + hum).astype(np.int16)
    return take, room


@pytest.mark.parametrize("row", TABLE, ids=[" ".join(map(str, r)) for r in TABLE])
def test_module_measures_as_zuk_run(tmp_path, row):
    rate, window_ms, fft, preemphasis, gate_dbfs, cal = row
    take, room = recordings(rate, len(TABLE) + rate)
    wav, room_wav = tmp_path / "take.wav", tmp_path / "room.wav"
    write_wav(wav, take, rate)
    write_wav(room_wav, room, rate)
    settings = dict(window_ms=window_ms, fft=fft, preemphasis=preemphasis, gate_dbfs=gate_dbfs)
    options = option_texts(**settings)
    frames = zuk.analyse(take, rate, **settings)
    kinds = [dict(settings)]
    if cal:
        ours, theirs = tmp_path / "ours.cal", tmp_path / "theirs.cal"
        calibration = zuk.calibrate(room, rate, path=ours, **settings)
        zuk_run([*options, "--calibrate", theirs, room_wav])
        assert ours.read_bytes() == theirs.read_bytes()
        lines = theirs.read_bytes().split(b"\r\n")
        bins = frames.settings["bin_count"] + 1
        assert len(lines) == bins + 1 and calibration.powers.shape == (bins,)
        np.testing.assert_array_equal(calibration.powers, np.array(lines[:bins], np.float64).astype(np.float32))
        # zuk-run's own file, whose .json says how it was made.
        options += ["--cal", theirs] + (["--cal-floor"] if cal == "floor" else [])
        # In memory and from the file alike.
        kinds = [dict(settings, cal=c, cal_floor=cal == "floor") for c in (calibration, ours)]

    expected = zuk_run([*options, "--label", "take", wav]).stdout
    for kind in kinds:
        assert zuk.analyse(take, rate, **kind).to_lines("take") == expected
    for measure in ("frames", "points", "average"):
        expected = zuk_run([*options, "--range", "%r:%r" % SEGMENT, "--measure", measure, "--summary", "-",
                            wav]).stdout
        for kind in kinds:
            summary = zuk.summary(take, rate, [(*SEGMENT, "%r:%r" % SEGMENT)], measure=measure,
                                  recording=str(wav), **kind)
            assert summary.to_csv() == expected, measure

"""zuk.calibrate: the calibration run in memory, its file byte for byte as
zuk writes it, and the round trip into analyse()."""

import numpy as np
import pytest

import zuk
from conftest import noise, option_texts, write_wav, zuk_run

CASES = [
    dict(rate=22050, count=40000),
    dict(rate=16000, count=30000, window_ms=12.0, step_ms=4.0, scale=0.5),
    dict(rate=8000, count=20000, window_ms=300.0, start_ms=7.0, fft=1024),  # cut to 1024 samples
]


@pytest.mark.parametrize("case", CASES, ids=[str(i) for i in range(len(CASES))])
def test_calibration_equals_zuks_and_round_trips(tmp_path, case):
    case = dict(case)
    rate, count = case.pop("rate"), case.pop("count")
    room = noise(count, count, amplitude=400)
    room[: count // 4] = 0  # quiet frames are not averaged
    take = noise(count + 1, count)
    write_wav(tmp_path / "room.wav", room, rate)
    write_wav(tmp_path / "take.wav", take, rate)
    zuk_run([*option_texts(**case), "--calibrate", tmp_path / "zuk.cal", tmp_path / "room.wav"])

    ours = tmp_path / "ours.cal"
    calibration = zuk.calibrate(room, rate, path=ours, **case)
    assert ours.read_bytes() == (tmp_path / "zuk.cal").read_bytes()
    assert calibration.powers.dtype == np.float32 and calibration.powers.shape == (513,)
    # The powers are the file's values as an analysis run reads them back.
    lines = (tmp_path / "zuk.cal").read_bytes().split(b"\r\n")
    np.testing.assert_array_equal(calibration.powers, np.array(lines[:513], dtype=np.float64).astype(np.float32))
    frames = zuk.analyse(room, rate, **case)
    assert calibration.loud_frames == frames["loud"].sum() > 0

    expected = zuk_run([*option_texts(**case), "--cal", tmp_path / "zuk.cal", "--label", "t",
                        tmp_path / "take.wav"]).stdout
    for cal in (calibration, calibration.powers, calibration.powers.astype(np.float64), ours, str(ours)):
        assert zuk.analyse(take, rate, cal=cal, **case).to_lines("t") == expected


def test_no_loud_frame_writes_no_file(tmp_path):
    path = tmp_path / "kept.cal"
    path.write_bytes(b"old")
    with pytest.raises(ValueError, match="no frame is louder than -80 dB"):
        zuk.calibrate(np.zeros(20000, np.int16), 22050, path=path)
    assert path.read_bytes() == b"old"


def test_calibration_file_errors_are_zuks(tmp_path):
    take = noise(3, 8000)
    write_wav(tmp_path / "take.wav", take, 22050)
    for text, code, place in [(b"1.5\r\nabc\r\n", 106, "0004:0002"), (b"1e39\r\n", 205, "0004:0003")]:
        cal = tmp_path / "bad.cal"
        cal.write_bytes(text)
        report = zuk_run(["--cal", cal, tmp_path / "take.wav"], check=False).stderr.decode()
        assert f"runtime error {code} " in report and f"[place {place}]" in report, report
        with pytest.raises(zuk.RuntimeError) as caught:
            zuk.analyse(take, 22050, cal=cal)
        assert (caught.value.code, caught.value.place) == (code, place)
    with pytest.raises(OSError, match="calibration file"):
        zuk.analyse(take, 22050, cal=tmp_path)  # a folder is no calibration file
    with pytest.raises(ValueError, match="path"):
        zuk.calibrate(take, 22050, path="a\0b")
    with pytest.raises(zuk.RuntimeError) as caught:
        zuk.calibrate(take, 22050, path=tmp_path / "no" / "such" / "folder.cal")
    assert caught.value.place == "0004:0009"

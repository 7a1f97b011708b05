"""Samples into zuk: zuk.read as zuk-run reads recordings, and the arrays
zuk takes (as_samples), odd ones included."""

import os
import wave

import numpy as np
import pytest

import zuk
from conftest import EXAMPLES, write_wav

# Floating-point values and the 16-bit samples zuk-run makes of them:
# round(x * 32768), halves to even, clipped; NaN gives 0.
FLOAT_CASES = [
    (0.0, 0),
    (0.5, 16384),
    (-1.0, -32768),
    (1.0, 32767),
    (2.5, 32767),
    (-7.0, -32768),
    (1 / 65536, 0),        # 0.5 rounds to the even 0
    (3 / 65536, 2),        # 1.5 rounds to the even 2
    (-3 / 65536, -2),
    (32767.5 / 32768, 32767),
    (np.inf, 32767),
    (-np.inf, -32768),
    (np.nan, 0),
]
FLOAT_VALUES = np.array([x for x, _ in FLOAT_CASES])
FLOAT_SAMPLES = np.array([s for _, s in FLOAT_CASES], dtype=np.int16)


def test_read_gives_the_examples_samples_and_rate():
    samples, rate = zuk.read(EXAMPLES / "fricatives.wav")
    with wave.open(str(EXAMPLES / "fricatives.wav")) as w:
        expected = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2")
        assert rate == w.getframerate()
    assert samples.dtype == np.int16 and samples.ndim == 1
    np.testing.assert_array_equal(samples, expected)


@pytest.mark.parametrize("sample_format", ["float32", "float64"])
def test_floating_point_recordings_map_as_arrays_do(tmp_path, sample_format):
    values = FLOAT_VALUES[np.isfinite(FLOAT_VALUES)]  # a WAV file of infinities is libsndfile's matter
    path = tmp_path / "f.wav"
    write_wav(path, values, 8000, sample_format)
    samples, rate = zuk.read(path)
    assert rate == 8000
    np.testing.assert_array_equal(samples, FLOAT_SAMPLES[np.isfinite(FLOAT_VALUES)])
    np.testing.assert_array_equal(zuk.as_samples(values.astype(sample_format)), samples)


def test_read_picks_the_channel(tmp_path):
    frames = np.array([[1, -1, 7], [2, -2, 8], [3, -3, 9]], dtype=np.int16)
    path = tmp_path / "three.wav"
    write_wav(path, frames, 16000)
    for channel in (1, 2, 3):
        samples, _ = zuk.read(str(path), channel=channel)
        np.testing.assert_array_equal(samples, frames[:, channel - 1])
    with pytest.raises(zuk.RecordingError, match="has 3 channels; there is no channel 4"):
        zuk.read(path, channel=4)


def test_read_refusals(tmp_path):
    text = tmp_path / "notes.txt"
    text.write_text("not a recording")
    for path, words in [(tmp_path / "missing.wav", "cannot open"), (tmp_path, "folder"),
                        (text, "not a recording")]:
        with pytest.raises(zuk.RecordingError, match=words) as caught:
            zuk.read(path)
        assert isinstance(caught.value, OSError)
    for channel, error in [(0, ValueError), (-1, ValueError), (2**40, ValueError), (True, TypeError),
                           (1.0, TypeError), ("1", TypeError)]:
        with pytest.raises(error, match="channel"):
            zuk.read(EXAMPLES / "fricatives.wav", channel=channel)
    for path, error in [(None, TypeError), (3, TypeError), ("a\0b.wav", ValueError)]:
        with pytest.raises(error, match="path"):
            zuk.read(path)


def test_float_mapping_table():
    for dtype in ("<f4", ">f4", "<f8", ">f8"):
        np.testing.assert_array_equal(zuk.as_samples(FLOAT_VALUES.astype(dtype)), FLOAT_SAMPLES,
                                      err_msg=dtype)


def ramp(count):
    return (np.arange(count) * 37 % 65536 - 32768).astype(np.int16)


# Arrays that reach zuk in odd shapes, and the samples zuk takes from them.
ODD_ARRAYS = [
    ("empty", np.zeros(0, np.int16), np.zeros(0, np.int16)),
    ("empty float", np.zeros(0, np.float32), np.zeros(0, np.int16)),
    ("one sample", np.array([-5], np.int16), np.array([-5], np.int16)),
    ("every third", ramp(3000)[::3], ramp(3000)[::3]),
    ("reversed", ramp(1001)[::-1], ramp(1001)[::-1]),
    ("big-endian", ramp(999).astype(">i2"), ramp(999)),
    ("big-endian, strided", ramp(999).astype(">i2")[1::2], ramp(999)[1::2]),
    ("unaligned", np.frombuffer(b"\0" + ramp(50).tobytes(), dtype="<i2", offset=1), ramp(50)),
    ("Fortran column", np.asfortranarray(np.stack([ramp(40), -ramp(40)], axis=1))[:, 1], -ramp(40)),
    ("read-only", np.frombuffer(ramp(64).tobytes(), dtype=np.int16), ramp(64)),
    ("all NaN", np.full(10, np.nan), np.zeros(10, np.int16)),
    ("stride 0", np.broadcast_to(np.int16(9), (100,)), np.full(100, 9, np.int16)),
]


@pytest.mark.parametrize("name, array, expected", ODD_ARRAYS, ids=[c[0] for c in ODD_ARRAYS])
def test_odd_arrays_give_their_samples(name, array, expected):
    got = zuk.as_samples(array)
    assert got.dtype == np.int16 and got.shape == expected.shape
    np.testing.assert_array_equal(got, expected)


REFUSED_ARRAYS = [
    ("2-D", np.zeros((10, 2), np.int16), ValueError, "1-D"),
    ("0-D", np.array(3, np.int16), ValueError, "1-D"),
    ("int32", np.zeros(4, np.int32), TypeError, "int16"),
    ("uint16", np.zeros(4, np.uint16), TypeError, "int16"),
    ("int64 list", [1, 2, 3], TypeError, "int16"),
    ("float16", np.zeros(4, np.float16), TypeError, "float32"),
    ("long double", np.zeros(4, np.longdouble), TypeError, "float32"),
    ("complex", np.zeros(4, np.complex128), TypeError, "int16"),
    ("bool", np.zeros(4, bool), TypeError, "int16"),
    ("objects", np.array([1, None]), TypeError, "int16"),
    ("text", "abc", TypeError, "int16"),
    ("None", None, TypeError, "samples"),
    ("masked", np.ma.array(np.zeros(4, np.int16), mask=[0, 1, 0, 0]), TypeError, "masked"),
]


@pytest.mark.parametrize("name, array, error, words", REFUSED_ARRAYS,
                         ids=[c[0] for c in REFUSED_ARRAYS])
def test_odd_arrays_refused_with_a_reason(name, array, error, words):
    with pytest.raises(error, match=words):
        zuk.as_samples(array)


@pytest.mark.skipif(os.environ.get("ZUK_SANITIZED") == "1",
                    reason="under AddressSanitizer a failed operator new aborts instead of throwing")
def test_an_array_too_large_to_convert_is_a_memory_error():
    with pytest.raises(MemoryError):
        zuk.as_samples(np.broadcast_to(np.int16(1), (2**42,)))

"""zuk.segments() places the windows of points and average where
zuk.analyse() places the frame of the same first sample: first_sample and
centre_s are the whole recording's, and so are the values."""

import numpy as np
import pytest

import zuk
from conftest import noise

RATE = 8000


@pytest.mark.parametrize("measure", ["points", "average"])
@pytest.mark.parametrize("window_ms, start_ms", [(20.0, 0.0), (20.125, 3.7), (23.0, 0.0)])
def test_windows_are_the_whole_recordings_frames(measure, window_ms, start_ms):
    samples = noise(5, RATE // 2)
    # A step of one sampling period: a frame at every first sample.
    whole = zuk.analyse(samples, RATE, window_ms=window_ms, step_ms=1000 / RATE, start_ms=start_ms)
    segments = [(0.05, 0.3, "a"), (0.1237, 0.41, "b")]
    frames = zuk.segments(samples, RATE, segments, measure=measure, window_ms=window_ms, start_ms=start_ms)
    assert len(frames) > 4
    at = np.searchsorted(whole["first_sample"], frames["first_sample"])
    assert np.array_equal(whole["first_sample"][at], frames["first_sample"])
    picked = whole[at]
    assert np.array_equal(picked["centre_s"], frames["centre_s"])
    for name in ["loud", "level_db", "khz_centroid", "bark_kurtosis"]:
        assert np.array_equal(picked[name], frames[name], equal_nan=True), name

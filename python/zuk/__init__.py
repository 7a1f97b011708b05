"""zuk in Python: the spectral moments of a signal, frame by frame.

    import zuk
    samples, rate = zuk.read("take1.wav")       # int16, as zuk-run reads it

The numbers are zuk's own, computed in this process by the same code:
formatted with zuk's writer they are zuk's result lines, byte for byte.
"""

import numbers
import os

import numpy as np

from zuk import _zuk
from zuk.errors import RecordingError, RuntimeError

__all__ = ["read", "as_samples", "RuntimeError", "RecordingError"]


def _whole_number(name, value, lowest):
    if isinstance(value, bool) or not isinstance(value, numbers.Integral):
        raise TypeError(f"{name} must be a whole number, not {type(value).__name__}")
    if value < lowest:
        raise ValueError(f"{name} must be at least {lowest}, not {value}")
    return int(value)


def _path_text(name, path):
    try:
        text = os.fsencode(path)
    except TypeError:
        raise TypeError(f"{name} must be a path (str, bytes or os.PathLike), "
                        f"not {type(path).__name__}") from None
    if b"\0" in text:
        raise ValueError(f"{name} holds a null byte")
    return text


def _sample_array(samples):
    """`samples` as the numpy array zuk reads, without a copy."""
    if samples is None:
        raise TypeError("samples must be a 1-D array of int16, float32 or float64, not None")
    if isinstance(samples, np.ma.MaskedArray):
        raise TypeError("samples cannot be a masked array: zuk has no use for the mask "
                        "(fill the masked samples first, e.g. x.filled(0))")
    return np.asarray(samples)


def read(path, channel=1):
    """Reads one channel of a recording as zuk-run does, through libsndfile
    (WAV, FLAC, AIFF, ...): returns (samples, rate), the samples as a 1-D
    int16 array and the sampling rate in Hz. Integer formats are converted
    to 16 bits by libsndfile; floating-point data is mapped as as_samples()
    maps it. channel counts from 1. Raises zuk.RecordingError when the file
    cannot be read or has no such channel."""
    channel = _whole_number("channel", channel, 1)
    if channel > 2**31 - 1:
        raise ValueError(f"channel {channel} is beyond any recording's channels")
    return _zuk.read(_path_text("path", path), channel)


def as_samples(samples):
    """The int16 samples zuk measures for `samples`: an int16 array as it
    is; float32 or float64 in -1..1 mapped as zuk-run maps floating-point
    recordings, round(x * 32768) with halves to even, clipped to
    -32768..32767, infinities clipped and NaN taken as 0."""
    return _zuk.as_samples(_sample_array(samples))

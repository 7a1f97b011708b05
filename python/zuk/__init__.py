"""zuk in Python: the spectral moments of a signal, frame by frame.

    import zuk
    samples, rate = zuk.read("take1.wav")       # int16, as zuk-run reads it
    frames = zuk.analyse(samples, rate)         # one record per frame
    frames["khz_centroid"]                      # float32, as zuk computes it
    frames.to_lines("take1")                    # zuk's result lines, as bytes

The numbers are zuk's own, computed in this process by the same code with
the settings zuk-run would give zuk: formatted with zuk's writer they are
zuk's result lines, byte for byte.
"""

import numbers
import os

import numpy as np

from zuk import _zuk
from zuk.errors import RecordingError, RuntimeError
from zuk.frames import BIN_COUNT, Calibration, Frames

__all__ = ["read", "as_samples", "analyse", "calibrate", "Frames", "Calibration", "RuntimeError",
           "RecordingError", "BIN_COUNT"]


def _whole_number(name, value, lowest):
    if isinstance(value, bool) or not isinstance(value, numbers.Integral):
        raise TypeError(f"{name} must be a whole number, not {type(value).__name__}")
    if value < lowest:
        raise ValueError(f"{name} must be at least {lowest}, not {value}")
    return int(value)


def _real(name, value, positive=False, optional=False):
    """A finite real as a float; None stays None when `optional`."""
    if value is None and optional:
        return None
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name} must be a number, not {type(value).__name__}")
    value = float(value)
    if not np.isfinite(value):
        raise ValueError(f"{name} must be a finite number, not {value}")
    if positive and not value > 0:
        raise ValueError(f"{name} must be above 0, not {value}")
    return value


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


def _sample_ms(rate):
    rate = _real("rate", rate, positive=True)
    sample_ms = 1000.0 / rate  # the sampling period zuk-run tells zuk
    if not np.isfinite(sample_ms) or sample_ms == 0:
        raise ValueError(f"a rate of {rate} Hz has no sampling period zuk can hold")
    return sample_ms


def _cal_spectrum(cal):
    """The calibration spectrum as 513 float32, or a path for zuk to load."""
    if cal is None:
        return None
    if isinstance(cal, Calibration):
        return cal.powers
    if isinstance(cal, (str, bytes, os.PathLike)):
        return _path_text("cal", cal)
    powers = np.asarray(cal)
    if powers.dtype.kind not in "fiu" or powers.dtype.itemsize > 8:
        raise TypeError(f"cal must be a calibration, a file's path or {BIN_COUNT + 1} float32 "
                        f"powers, not an array of {powers.dtype}")
    if powers.shape != (BIN_COUNT + 1,):
        raise ValueError(f"cal must hold {BIN_COUNT + 1} powers (bins 0 to {BIN_COUNT}), "
                         f"not an array of shape {powers.shape}")
    with np.errstate(over="ignore"):
        single = powers.astype(np.float32)  # rounded as zuk rounds a calibration value
    if not np.isfinite(single).all():
        raise ValueError("cal holds a power that is not finite as a float32")
    return np.ascontiguousarray(single)


def _settings(rate, window_ms, step_ms, low_khz, high_khz, scale, start_ms):
    return dict(sample_ms=_sample_ms(rate),
                window_ms=_real("window_ms", window_ms, positive=True, optional=True),
                step_ms=_real("step_ms", step_ms, positive=True, optional=True),
                low_khz=_real("low_khz", low_khz, optional=True),
                high_khz=_real("high_khz", high_khz, optional=True),
                scale=_real("scale", scale),
                start_ms=_real("start_ms", start_ms))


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


def analyse(samples, rate, *, window_ms=None, step_ms=None, low_khz=None, high_khz=None,
            scale=1.0, start_ms=0.0, cal=None):
    """Measures every frame of `samples` as zuk does; returns a Frames array.

    samples  1-D int16, or float32/float64 with full scale at +-1.0 (see
             as_samples); any strides, either byte order, never copied
    rate     sampling rate in Hz
    window_ms, step_ms, low_khz, high_khz
             zuk's switches /W:, /T:, /I:, /F:; None leaves zuk's default
             (a 20 ms window, half the window as step, bins from 0 to half
             the sampling rate). A window longer than 1024 samples is cut
             to 1024 samples, as zuk-run answers zuk's prompt for it with
             zuk's transform (--fft 1024; zuk-run's own longer transforms
             are not in this module).
    scale    amplitude of one sample unit; the level is measured against it
    start_ms time of the first sample
    cal      a calibration spectrum to subtract: a Calibration from
             calibrate(), 513 powers, or the path of a calibration file

    Raises zuk.RuntimeError for a runtime error of zuk's run (its code,
    place and words), OSError when a calibration file cannot be opened,
    TypeError and ValueError for unfit arguments, ValueError for limits
    that leave the moments no bin (as zuk-run refuses them: zuk would write
    0.000 for every loud frame). The GIL is released while the frames are
    measured.
    """
    settings = _settings(rate, window_ms, step_ms, low_khz, high_khz, scale, start_ms)
    array = _sample_array(samples)
    rows, used = _zuk.analyse(array, cal=_cal_spectrum(cal), **settings)
    return Frames.wrap(rows, used)


def calibrate(samples, rate, *, window_ms=None, step_ms=None, scale=1.0, start_ms=0.0, path=None):
    """The calibration run: the average power spectrum of every loud frame
    (above -80 dB), as zuk would write it to a calibration file. Returns a
    Calibration: `powers`, 513 float32, each the file's value as an analysis
    run reads it back, and `loud_frames`. With `path`, the calibration file
    is written as zuk writes it, byte for byte. The settings are those of
    analyse(); use the same rate, window and scale for both.

    Raises ValueError when no frame is loud (there is nothing to average;
    no file is written), and as analyse() does.
    """
    settings = _settings(rate, window_ms, step_ms, None, None, scale, start_ms)
    del settings["low_khz"], settings["high_khz"]  # the calibration run takes no bin range
    array = _sample_array(samples)
    path = None if path is None else _path_text("path", path)
    powers, loud_frames = _zuk.calibrate(array, path=path, **settings)
    if loud_frames == 0:
        raise ValueError("no frame is louder than -80 dB, so there is no spectrum to average"
                         + ("" if path is None else "; the calibration file is not written"))
    return Calibration(powers, loud_frames)

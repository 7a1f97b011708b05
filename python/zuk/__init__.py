"""zuk in Python: the spectral moments of a signal, frame by frame.

    import zuk
    samples, rate = zuk.read("take1.wav")       # int16, as zuk-run reads it
    frames = zuk.analyse(samples, rate)         # one record per frame
    frames["khz_centroid"]                      # float32, as zuk computes it
    frames.to_lines("take1")                    # zuk's result lines, as bytes

The numbers are zuk's own, computed in this process by the same code with
the settings zuk-run would give zuk: formatted with zuk's writer they are
zuk's result lines, byte for byte.

Functions (help(zuk.analyse) and so on for their arguments):
    read(path)             a recording's samples and rate, as zuk-run reads it
    as_samples(x)          the int16 samples zuk measures for an array
    analyse(x, rate)       every frame: Frames
    calibrate(x, rate)     the average spectrum of the loud frames: Calibration
    segments(x, rate, s)   the frames of TextGrid intervals or (start, end,
                           label) segments: SegmentFrames
    summary(x, rate, s)    zuk-run's per-segment summary: Summary
    format_lines(frames)   zuk's result lines, as bytes

Types: Frames, SegmentFrames and Summary are numpy structured arrays (every
ndarray method applies; help() lists the fields and zuk's own methods);
Calibration; the errors RuntimeError (zuk's runtime errors) and
RecordingError (an OSError). Warnings (warnings.warn) tell of a window cut
to the transform's length and of segments clipped, outside the recording
or not matched.
"""

import numbers
import os
import warnings

import numpy as np

from zuk import _zuk
from zuk._version import __version__
from zuk.errors import RecordingError, RuntimeError
from zuk.frames import BIN_COUNT, FFT_SIZES, Calibration, Frames, SegmentFrames, Summary, format_lines

__all__ = ["read", "as_samples", "analyse", "calibrate", "segments", "summary", "format_lines",
           "Frames", "Calibration", "SegmentFrames", "Summary", "RuntimeError", "RecordingError",
           "BIN_COUNT", "FFT_SIZES"]

# One sample unit of a 16-bit recording against full scale: the scale of
# gate_dbfs, so a full-scale sine measures 0 dB (zuk-run's --gate-dbfs).
FULL_SCALE_UNIT = 2.0 ** -15
DEFAULT_WINDOW_MS = 20.0  # zuk's own, when window_ms is None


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
    """The calibration spectrum as float32, or a path for zuk to load. The
    compiled part checks the count against the settled transform: one
    power per bin, bin_count + 1 (513 at zuk's 1024 points)."""
    if cal is None:
        return None
    if isinstance(cal, Calibration):
        return cal.powers
    if isinstance(cal, (str, bytes, os.PathLike)):
        return _path_text("cal", cal)
    powers = np.asarray(cal)
    if powers.dtype.kind not in "fiu" or powers.dtype.itemsize > 8:
        raise TypeError("cal must be a calibration, a file's path or float32 powers, one per bin, "
                        f"not an array of {powers.dtype}")
    with np.errstate(over="ignore"):
        single = powers.astype(np.float32)  # rounded as zuk rounds a calibration value
    if not np.isfinite(single).all():
        raise ValueError("cal holds a power that is not finite as a float32")
    return np.ascontiguousarray(single)


def _fft(fft):
    if fft is None:
        return None
    if isinstance(fft, bool) or not isinstance(fft, numbers.Integral):
        raise TypeError(f"fft must be None or one of {', '.join(map(str, FFT_SIZES))}, "
                        f"not {type(fft).__name__}")
    if fft not in FFT_SIZES:
        raise ValueError(f"fft takes {', '.join(map(str, FFT_SIZES))} points, not {fft}")
    return int(fft)


def _flag(name, value):
    if not isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{name} must be True or False, not {type(value).__name__}")
    return bool(value)


def _settings(rate, window_ms, step_ms, low_khz, high_khz, scale, start_ms, fft=None, preemphasis=1.0,
              gate_dbfs=None, cal_floor=False, cal=None):
    scale = _real("scale", scale)
    gate_dbfs = _real("gate_dbfs", gate_dbfs, optional=True)
    if gate_dbfs is not None:
        if scale != 1.0:
            raise ValueError(f"gate_dbfs measures the level against full scale, which is scale "
                             f"{FULL_SCALE_UNIT!r}: it cannot go with scale {scale!r}")
        scale = FULL_SCALE_UNIT
    if _flag("cal_floor", cal_floor) and cal is None:
        raise ValueError("cal_floor goes with cal: it floors the powers the calibration leaves")
    return dict(rate=_real("rate", rate, positive=True),
                sample_ms=_sample_ms(rate),
                window_ms=_real("window_ms", window_ms, positive=True, optional=True),
                step_ms=_real("step_ms", step_ms, positive=True, optional=True),
                low_khz=_real("low_khz", low_khz, optional=True),
                high_khz=_real("high_khz", high_khz, optional=True),
                scale=scale,
                start_ms=_real("start_ms", start_ms),
                fft=_fft(fft),
                preemphasis=_real("preemphasis", preemphasis),
                gate_dbfs=gate_dbfs,
                cal_floor=bool(cal_floor))


def _warn_window_cut(window_ms, used, stacklevel=3):
    """Warns, as zuk-run notes it, when the window was longer than the
    transform holds and so was cut to the longest it holds."""
    if not used["window_cut"]:
        return
    fft = used["fft_size"]
    asked = window_ms if window_ms is not None else DEFAULT_WINDOW_MS
    samples = round(asked / used["sample_ms"])
    window = f"window_ms={window_ms!r}" if window_ms is not None else f"the default window of {asked:g} ms"
    if fft < FFT_SIZES[-1] and samples <= FFT_SIZES[-1]:
        longer = f"; fft={next(n for n in FFT_SIZES if n >= samples)} holds it"
    else:
        longer = f"; {FFT_SIZES[-1]} samples is the longest window zuk measures"
    warnings.warn(f"{window} is {samples} samples, more than the {fft}-point transform holds: "
                  f"measured with the longest window it holds, {used['window_ms']!r} ms{longer}",
                  stacklevel=stacklevel)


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
            scale=1.0, start_ms=0.0, cal=None, fft=None, preemphasis=1.0, gate_dbfs=None,
            cal_floor=False, measures=None, bands=None, slope_band=None, spectrum="hamming"):
    """Measures every frame of `samples` as zuk does; returns a Frames array.
    The same settings mean the same analysis as zuk-run's options of the
    same names, and give its lines byte for byte.

    samples  1-D int16, or float32/float64 with full scale at +-1.0 (see
             as_samples); any strides, either byte order, never copied
    rate     sampling rate in Hz
    window_ms, step_ms, low_khz, high_khz
             zuk's switches /W:, /T:, /I:, /F:; None leaves zuk's default
             (a 20 ms window, half the window as step, bins from 0 to half
             the sampling rate)
    scale    amplitude of one sample unit; the level is measured against it
    start_ms time of the first sample
    cal      a calibration spectrum to subtract: a Calibration from
             calibrate(), its powers (one per bin of the transform:
             fft / 2 + 1, 513 at 1024 points), or the path of a
             calibration file; made with the same settings
    fft      the transform: 1024, 2048 or 4096 points (zuk-run's --fft).
             None: 1024, or the smallest that holds window_ms in samples,
             as zuk-run's --window takes it (only a window_ms given
             enlarges it). A window longer than the transform is cut to the
             longest it holds, as zuk-run answers zuk's prompt, with a
             warning (as zuk-run notes it); fft=1024 keeps zuk's limit.
    preemphasis
             y[t] = x[t] - preemphasis * x[t - 1]; 1.0 is zuk's first
             difference, 0.0 none (zuk-run's --preemphasis)
    gate_dbfs
             the level in dB re full scale (scale 2**-15, so not with
             scale), a frame loud above gate_dbfs; None: zuk's -80 dB
             against scale (zuk-run's --gate-dbfs)
    cal_floor
             with cal: powers the subtraction leaves below 0 count as 0
             (zuk-run's --cal-floor; not zuk's values)
    measures, bands, slope_band
             measures beyond the moments, as zuk-run's --measures, --bands
             and --slope-band (see summary()): each adds its fields to the
             records, named as zuk-run's CSV columns
    spectrum "hamming", zuk's window; the multitaper spectrum is for the
             windows of the points and average measures (segments())

    With cal, every record also holds negative_share (see Frames).

    Raises zuk.RuntimeError for a runtime error of zuk's run (its code,
    place and words), OSError when a calibration file cannot be opened,
    TypeError and ValueError for unfit arguments (a cal of another count
    of powers than the transform's bins included), ValueError for limits
    that leave the moments no bin (as zuk-run refuses them: zuk would write
    0.000 for every loud frame). The GIL is released while the frames are
    measured.
    """
    settings = _settings(rate, window_ms, step_ms, low_khz, high_khz, scale, start_ms, fft, preemphasis,
                         gate_dbfs, cal_floor, cal)
    settings.update(_beyond_moments(measures, bands, slope_band, spectrum, "frames"))
    array = _sample_array(samples)
    rows, extra, used = _zuk.analyse(array, cal=_cal_spectrum(cal), settings=settings)
    _warn_window_cut(settings["window_ms"], used)
    return Frames._wrap(rows, used, extra)


def calibrate(samples, rate, *, window_ms=None, step_ms=None, scale=1.0, start_ms=0.0, path=None,
              fft=None, preemphasis=1.0, gate_dbfs=None):
    """The calibration run: the average power spectrum of every loud frame
    (above -80 dB, or above gate_dbfs), as zuk would write it to a
    calibration file. Returns a Calibration: `powers`, one float32 per bin
    of the settled transform (fft / 2 + 1: 513 at 1024 points), each the
    file's value as an analysis run reads it back, and `loud_frames`. With
    `path`, the calibration file is written as zuk writes it, byte for
    byte. The settings are those of analyse(); use the same rate, window,
    scale, fft, preemphasis and gate_dbfs for both.

    Raises ValueError when no frame is loud (there is nothing to average;
    no file is written), and as analyse() does.
    """
    settings = _settings(rate, window_ms, step_ms, None, None, scale, start_ms, fft, preemphasis,
                         gate_dbfs)
    array = _sample_array(samples)
    path = None if path is None else _path_text("path", path)
    powers, loud_frames, used = _zuk.calibrate(array, path=path, settings=settings)
    _warn_window_cut(settings["window_ms"], used)
    if loud_frames == 0:
        gate = f"{used['gate_db']:g} dB" + (" re full scale" if used["gate_dbfs"] else "")
        raise ValueError(f"no frame is louder than {gate}, so there is no spectrum to average"
                         + ("" if path is None else "; the calibration file is not written"))
    return Calibration(powers, loud_frames)


MEASURES = ("frames", "points", "average")


def _proportion(name, value):
    value = _real(name, value)
    if not 0 <= value <= 1:
        raise ValueError(f"{name} must be a proportion from 0 to 1, not {value}")
    return value


def _encodable(name, value):
    """`value` (a str) if it can be written as UTF-8, as labels and patterns are."""
    try:
        value.encode("utf-8")
    except UnicodeEncodeError as e:
        raise ValueError(f"{name} holds {value[e.start:e.end]!r}, which is not a character UTF-8 can write "
                         "(a lone surrogate, say, from a file decoded with errors='surrogateescape')") from None
    return value


def _text(name, value):
    if value is None:
        return None
    if not isinstance(value, str):
        raise TypeError(f"{name} must be a str, not {type(value).__name__}")
    return _encodable(name, value)


def _segment_source(segments):
    """(TextGrid path, None) or (None, rows of (start, end, label))."""
    if isinstance(segments, (str, bytes, os.PathLike)):
        path = _path_text("segments", segments)
        if not os.path.isfile(path):
            raise FileNotFoundError(f"no TextGrid file {os.fsdecode(path)}")
        return path, None
    if isinstance(segments, np.ndarray) and segments.dtype.names is None:
        raise TypeError("segments must be a TextGrid's path or a list of (start, end, label)")
    try:
        items = list(segments)
    except TypeError:
        raise TypeError("segments must be a TextGrid's path or a list of (start, end, label), "
                        f"not {type(segments).__name__}") from None
    rows = []
    for i, item in enumerate(items):
        try:
            start, end, label = item
        except (TypeError, ValueError):
            raise TypeError(f"segments[{i}] must be (start, end, label), not {item!r}") from None
        start = _real(f"segments[{i}] start", start)
        end = _real(f"segments[{i}] end", end)
        if not isinstance(label, str):
            raise TypeError(f"segments[{i}] label must be a str, not {type(label).__name__}")
        _encodable(f"segments[{i}] label", label)
        if not start < end:
            raise ValueError(f"segments[{i}]: the start ({start} s) must come before the end ({end} s)")
        rows.append((start, end, label))
    return None, rows


def _measure_segments(samples, segments, tier, match, measure, portion, at, windows, recording,
                      settings, cal):
    if measure not in MEASURES:
        raise ValueError(f"measure is one of {', '.join(MEASURES)}, not {measure!r}")
    textgrid, rows = _segment_source(segments)
    tier = _text("tier", tier)
    match = _text("match", match)
    if tier is not None and textgrid is None:
        raise ValueError("tier picks a tier of a TextGrid; segments is a list")
    if portion is not None:
        if measure == "points":
            raise ValueError("portion goes with the frames and average measures")
        try:
            low, high = portion
        except (TypeError, ValueError):
            raise TypeError(f"portion must be (from, to), not {portion!r}") from None
        low, high = _proportion("portion's from", low), _proportion("portion's to", high)
        if not low < high:
            raise ValueError(f"portion's from ({low}) must be below its to ({high})")
        portion = f"{low!r}:{high!r}"
    if measure == "points":
        at = [_proportion("at", p) for p in (at if at is not None else (0.2, 0.5, 0.8))]
        if not at:
            raise ValueError("at needs at least one proportion")
        if len(set(at)) != len(at):
            raise ValueError("at names a proportion twice")
        at = ",".join(repr(p) for p in at)
    elif at is not None:
        raise ValueError("at goes with the points measure")
    if measure == "average":
        windows = 6 if windows is None else _whole_number("windows", windows, 1)
        if windows > 1000:
            raise ValueError(f"windows must be at most 1000, not {windows}")
    elif windows is not None:
        raise ValueError("windows goes with the average measure")
    recording = _text("recording", recording) or ""
    result = _zuk.segments(_sample_array(samples), cal=_cal_spectrum(cal), settings=settings,
                           textgrid=textgrid, rows=rows, tier=tier, match=match,
                           match_shown=None if match is None else f"match={match!r}", measure=measure,
                           portion=portion, at=at, windows=6 if windows is None else windows,
                           recording=recording)
    frames, extra, labels, columns, cells, csv, messages, warning, used = result
    _warn_window_cut(settings["window_ms"], used, stacklevel=4)
    for message in messages:
        warnings.warn(message, stacklevel=3)
    if warning is not None:
        warnings.warn(warning, stacklevel=3)
    return SegmentFrames._wrap(frames, labels, extra), Summary._wrap(columns, cells, csv)


_SEGMENT_DOC = """
    samples, rate and the settings (fft, preemphasis, gate_dbfs, cal and
    cal_floor too) are those of analyse(), and every frame and window is
    measured with them, as zuk-run measures its segments. segments is the
    path of a Praat TextGrid (both text formats, UTF-8 or UTF-16; `tier`
    names its interval tier, default the first) or a list of (start, end,
    label) in seconds on the recording's clock (the first sample at
    start_ms). match is a PCRE2 regex (on Unicode characters, both it and
    the labels in NFC) the whole label must match (default: every
    non-empty label). measure is zuk-run's --measure:
    "frames" (every frame whose whole window lies in the segment, or in
    its `portion`, (from, to) proportions), "points" (one window centred at
    each proportion of `at`, default (0.2, 0.5, 0.8)) or "average" (the
    spectrum averaged over `windows` windows, default 6, across the
    portion, default (0.1, 0.9)). recording is the summary's first cell.

    Segments clipped to the recording or outside it, and a match that finds
    no segment, are warned about (warnings.warn) as zuk-run warns.
    Raises ValueError for a malformed TextGrid, a missing or point tier, a
    regex that does not compile, with zuk-run's message naming file and
    line; otherwise as analyse() does."""


def segments(samples, rate, segments, *, tier=None, match=None, measure="frames", portion=None,
             at=None, windows=None, recording="", window_ms=None, step_ms=None, low_khz=None,
             high_khz=None, scale=1.0, start_ms=0.0, cal=None, fft=None, preemphasis=1.0,
             gate_dbfs=None, cal_floor=False, measures=None, bands=None, slope_band=None,
             spectrum="hamming"):
    settings = _settings(rate, window_ms, step_ms, low_khz, high_khz, scale, start_ms, fft, preemphasis,
                         gate_dbfs, cal_floor, cal)
    settings.update(_beyond_moments(measures, bands, slope_band, spectrum, measure))
    frames, _ = _measure_segments(samples, segments, tier, match, measure, portion, at, windows,
                                  recording, settings, cal)
    return frames


MEASURES_BEYOND = ("bands", "peak", "slope")


def _khz_edges(name, value, count):
    """`count` frequencies in kHz from 0 up, each above the one before."""
    try:
        edges = [_real(f"{name}[{i}]", v) for i, v in enumerate(value)]
    except TypeError:
        raise TypeError(f"{name} must be {count} frequencies in kHz, not {value!r}") from None
    if len(edges) != count or edges[0] < 0 or any(b <= a for a, b in zip(edges, edges[1:])):
        raise ValueError(f"{name} must be {count} frequencies in kHz from 0 up, each above the one before, "
                         f"not {value!r}")
    return edges


def _beyond_moments(measures, bands, slope_band, spectrum, measure):
    """zuk-run's --measures, --bands, --slope-band and --spectrum, as
    settings, refused where zuk-run refuses them."""
    names = [] if measures is None else ([measures] if isinstance(measures, str) else list(measures))
    for name in names:
        if name not in ("moments",) + MEASURES_BEYOND:
            raise ValueError(f"measures are moments, {', '.join(MEASURES_BEYOND)}, not {name!r}")
    if bands is not None and not ({"bands", "peak"} & set(names)):
        raise ValueError("bands sets the bands of measures bands or peak, which are not asked for")
    if slope_band is not None and "slope" not in names:
        raise ValueError("slope_band sets the band of measures slope, which is not asked for")
    tapers = 0
    if spectrum != "hamming":
        text = spectrum if isinstance(spectrum, str) else ""
        kind, _, count = text.partition(":")
        if kind != "multitaper" or (count and not (count.isdigit() and 1 <= int(count) <= 64)):
            raise ValueError(f"spectrum is 'hamming', 'multitaper' or 'multitaper:K' (K tapers, 1 to 64), "
                             f"not {spectrum!r}")
        tapers = int(count) if count else 8
        if measure == "frames":
            raise ValueError("spectrum multitaper is for the windows of measure points and average")
    return dict(measures=[n for n in names if n != "moments"],
                bands=None if bands is None else _khz_edges("bands", bands, 3),
                slope_band=None if slope_band is None else _khz_edges("slope_band", slope_band, 2),
                spectrum_tapers=tapers)


def summary(samples, rate, segments, *, tier=None, match=None, measure="frames", portion=None,
            at=None, windows=None, recording="", window_ms=None, step_ms=None, low_khz=None,
            high_khz=None, scale=1.0, start_ms=0.0, cal=None, fft=None, preemphasis=1.0,
            gate_dbfs=None, cal_floor=False, measures=None, bands=None, slope_band=None,
            spectrum="hamming"):
    settings = _settings(rate, window_ms, step_ms, low_khz, high_khz, scale, start_ms, fft, preemphasis,
                         gate_dbfs, cal_floor, cal)
    settings.update(_beyond_moments(measures, bands, slope_band, spectrum, measure))
    _, rows = _measure_segments(samples, segments, tier, match, measure, portion, at, windows,
                                recording, settings, cal)
    return rows


segments.__doc__ = """The frames zuk-run measures in each segment, as its
    per-frame output gives them: a SegmentFrames array. measures, bands,
    slope_band and spectrum are those of summary(): each measure adds its
    fields to the records, named as zuk-run's CSV columns; with cal, every
    record also holds negative_share.
""" + _SEGMENT_DOC

summary.__doc__ = """zuk-run's summary of the segments, one record per
    segment: a Summary array, whose to_csv() is zuk-run's --summary file.
    The arguments, warnings and errors are those of segments(), and:

    measures    measures beyond the moments, as zuk-run's --measures:
                any of "bands", "peak", "slope" (each adds its columns)
    bands       the low, mid and high bands' edges in kHz (--bands),
                default (0.55, 3, 7)
    slope_band  the slope's band in kHz (--slope-band), default the mid band
    spectrum    "hamming" (the default), "multitaper" or "multitaper:K" for
                points and averages (--spectrum)
    """

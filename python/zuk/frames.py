"""What zuk's runs give back: Frames for the analysis run, Calibration for
the calibration run."""

import numpy as np

from zuk import _zuk
from zuk._names import OwnNames

FFT_SIZES = (1024, 2048, 4096)  # the transforms analyse() takes; 1024 is zuk's
# The bins of zuk's 1024-point transform, 0..BIN_COUNT (the last is half
# the sampling rate). A longer transform has fft / 2 of them: the count of
# a run is Frames.settings["bin_count"].
BIN_COUNT = 512

MOMENTS = ["khz_centroid", "khz_sd", "khz_skewness", "khz_kurtosis",
           "bark_centroid", "bark_sd", "bark_skewness", "bark_kurtosis"]


class Frames(np.ndarray, metaclass=OwnNames):
    """One record per frame, in time order (a numpy structured array):

    time_ms       the frame's time on zuk's step grid (float64), the time
                  zuk writes at the start and the end of the line
    first_sample  index of the frame's first sample in `samples`
    centre_s      the time of the frame's centre sample in seconds, as
                  zuk-run gives it: start_ms + (first_sample + n // 2 - 1)
                  sampling periods for a frame of n samples (first_sample
                  from 0), within half a sample of time_ms
    loud          the level is above the gate (-80 dB, or gate_dbfs)
    level_db      the frame level (float32) as measured, quiet frames' too
                  (a frame without energy: zuk's floor, -99.99 dB)
    khz_centroid, khz_sd, khz_skewness, khz_kurtosis,
    bark_centroid, bark_sd, bark_skewness, bark_kurtosis
                  the moments (float32) as zuk computes them; NaN for a
                  quiet frame, which has none (zuk writes 0.000)

    With measures= (bands, peak, slope), a float32 field for each of their
    values, named as zuk-run's CSV columns (band_low_db, peak_khz,
    slope_db_per_khz, ...), NaN where the cell is empty; with cal,
    negative_share (float32): the share of the weight the negative powers
    the calibration leaves carry, before cal_floor floors them (NaN for a
    quiet frame).

    `settings` holds the settings zuk ran with (its defaults applied),
    the transform (fft_size, bin_count, window_samples, the moments' bins
    lo_bin..hi_bin), the choices (preemphasis, gate_db, gate_dbfs,
    cal_floor) and window_cut (the window was cut to the transform).
    """

    settings = None

    @classmethod
    def _wrap(cls, rows, settings, extra=None):
        frames = _with_extra(rows, extra).view(cls)
        frames.settings = dict(settings)
        return frames

    def __array_finalize__(self, obj):
        self.settings = getattr(obj, "settings", None)

    def to_lines(self, label=""):
        """zuk's result lines for these frames, as bytes: what zuk writes to
        its result file with this series label (at most 127 bytes, no line
        break), CR LF after each line."""
        return format_lines(self, label)

    def to_pandas(self):
        """The frames as a pandas DataFrame, one row per frame (needs
        pandas, which zuk itself does not)."""
        try:
            import pandas
        except ImportError:
            raise ImportError("to_pandas() needs pandas (Debian: python3-pandas)") from None
        plain = self.view(np.ndarray)
        return pandas.DataFrame({name: plain[name] for name in plain.dtype.names})


def format_lines(frames, label=""):
    """zuk's result lines for `frames` (records as analyse() gives them),
    written by zuk's own writer; see Frames.to_lines."""
    if isinstance(label, str):
        label = label.encode()
    if not isinstance(label, bytes):
        raise TypeError(f"label must be str or bytes, not {type(label).__name__}")
    if len(label) > 127:
        raise ValueError(f"zuk keeps at most 127 bytes of the label, not {len(label)}")
    if b"\r" in label or b"\n" in label:
        raise ValueError("the label cannot hold a line break: it would split every line")
    rows = np.asarray(frames)
    if rows.dtype != _zuk.frame_dtype():
        rows = _frame_records(rows)
    return _zuk.format_lines(np.ascontiguousarray(rows.reshape(-1)), label)


def _frame_records(rows):
    """The frame fields of records that hold them (and more), as records
    analyse() gives without measures."""
    base = _zuk.frame_dtype()
    names = rows.dtype.names or ()
    if any(name not in names or rows.dtype.fields[name][0] != base.fields[name][0] for name in base.names):
        raise TypeError("frames must be records as zuk.analyse() returns them")
    out = np.empty(rows.shape, base)
    for name in base.names:
        out[name] = rows[name]
    return out


def _with_extra(rows, extra):
    """`rows` with a float32 field for each of the extra values: (names,
    one row of values per record)."""
    if extra is None or not extra[0]:
        return rows
    names, values = extra
    dtype = np.dtype([(name, rows.dtype.fields[name][0]) for name in rows.dtype.names]
                     + [(name, np.float32) for name in names])
    out = np.empty(len(rows), dtype)
    for name in rows.dtype.names:
        out[name] = rows[name]
    for i, name in enumerate(names):
        out[name] = values[:, i]
    return out


class Calibration(metaclass=OwnNames):
    """The result of a calibration run: `powers`, the bin powers (float32,
    one per bin of the transform: 513 at 1024 points) an analysis run
    subtracts, and `loud_frames`, how many frames were averaged. Pass it as
    analyse(..., cal=...) with the same settings."""

    def __init__(self, powers, loud_frames):
        self.powers = powers
        self.loud_frames = loud_frames

    def __repr__(self):
        return f"Calibration(loud_frames={self.loud_frames}, powers=<{len(self.powers)} float32>)"


def _frame_fields():
    return list(_zuk.frame_dtype().names)


class SegmentFrames(np.ndarray, metaclass=OwnNames):
    """The frames of the segments, segment by segment, as zuk-run's
    per-frame output gives them (a numpy structured array):

    segment       the segment's index (its interval's number in the tier,
                  or its place in the list, from 1)
    position      the frame's number in the segment (frames, average), or
                  the proportion of the segment it is centred at (points)
    time_ms ... bark_kurtosis, and the measures' fields and negative_share
                  the frame as analyse() gives it; for points and average
                  windows, time_ms is the window's centre in whole ms, as
                  zuk-run writes it, and first_sample and centre_s are
                  the window's place in `samples`

    `labels` holds each frame's segment label; to_lines() gives zuk-run's
    per-frame lines for them.
    """

    labels = None

    @classmethod
    def _wrap(cls, rows, labels, extra=None):
        names = _frame_fields()
        dtype = np.dtype([("segment", np.int64), ("position", np.float64)]
                         + [(name, rows.dtype["frame"].fields[name][0]) for name in names])
        flat = np.empty(len(rows), dtype)
        flat["segment"] = rows["segment"]
        flat["position"] = rows["position"]
        for name in names:
            flat[name] = rows["frame"][name]
        frames = _with_extra(flat, extra).view(cls)
        frames.labels = np.array(labels, dtype=object)
        return frames

    def __array_finalize__(self, obj):
        self.labels = getattr(obj, "labels", None)

    def frames(self):
        """The frame fields alone, as records analyse() gives without
        measures."""
        return _frame_records(self.view(np.ndarray))

    def to_lines(self, label=""):
        """zuk's result lines for these frames with the series label
        `label`, as bytes: zuk-run's per-frame output for the segments."""
        return format_lines(self.frames(), label)

    def to_pandas(self):
        """The frames as a pandas DataFrame with a segment_label column
        (needs pandas)."""
        pandas = _pandas()
        plain = self.view(np.ndarray)
        columns = {"segment": plain["segment"], "segment_label": self.labels}
        columns.update({name: plain[name] for name in plain.dtype.names if name != "segment"})
        return pandas.DataFrame(columns)


class Summary(np.ndarray, metaclass=OwnNames):
    """One record per segment, the columns of zuk-run's --summary (a numpy
    structured array): texts (recording, tier, label, measure, note) as
    str, index and n_frames as int64, times and measured values as float64,
    NaN where zuk-run leaves the cell empty. Each value is the number of
    zuk-run's cell; `cells` holds the cells as zuk-run writes them and
    to_csv() the summary file, byte for byte."""

    cells = None
    csv = None

    _TEXTS = ("recording", "tier", "label", "measure", "note")
    _WHOLE = ("index", "n_frames")

    @classmethod
    def _wrap(cls, columns, rows, csv):
        def kind(name):
            if name in cls._TEXTS:
                return object
            return np.int64 if name in cls._WHOLE else np.float64

        def value(name, cell):
            if name in cls._TEXTS:
                return cell
            if name in cls._WHOLE:
                return int(cell)
            return float(cell) if cell else np.nan

        dtype = np.dtype([(name, kind(name)) for name in columns])
        records = np.array([tuple(value(n, c) for n, c in zip(columns, row)) for row in rows], dtype)
        summary = records.view(cls)
        summary.cells = [list(row) for row in rows]
        summary.csv = csv
        return summary

    def __array_finalize__(self, obj):
        # A slice or copy no longer holds every row of the file.
        self.cells = None
        self.csv = None

    def to_csv(self):
        """zuk-run's summary file for these segments, as bytes (header row,
        CR LF line ends); for the summary as summary() returns it."""
        if self.csv is None:
            raise ValueError("to_csv() needs the summary as zuk.summary() returns it, not a part of it")
        return self.csv

    def to_pandas(self):
        """The summary as a pandas DataFrame (needs pandas)."""
        pandas = _pandas()
        plain = self.view(np.ndarray)
        return pandas.DataFrame({name: plain[name] for name in plain.dtype.names})


def _pandas():
    try:
        import pandas
    except ImportError:
        raise ImportError("to_pandas() needs pandas (Debian: python3-pandas)") from None
    return pandas

"""What zuk's runs give back: Frames for the analysis run, Calibration for
the calibration run."""

import numpy as np

from zuk import _zuk

BIN_COUNT = 512  # bins 0..BIN_COUNT; the last is half the sampling rate

MOMENTS = ["khz_centroid", "khz_sd", "khz_skewness", "khz_kurtosis",
           "bark_centroid", "bark_sd", "bark_skewness", "bark_kurtosis"]


class Frames(np.ndarray):
    """One record per frame, in time order (a numpy structured array):

    time_ms       the frame's time on zuk's step grid (float64), the time
                  zuk writes at the start and the end of the line
    first_sample  index of the frame's first sample in `samples`
    centre_s      the exact time of the frame's centre in seconds: the
                  middle of its samples, start_ms + (first_sample +
                  (n - 1) / 2) sampling periods
    loud          the level is above -80 dB
    level_db      the frame level (float32), quiet frames' too
    khz_centroid, khz_sd, khz_skewness, khz_kurtosis,
    bark_centroid, bark_sd, bark_skewness, bark_kurtosis
                  the moments (float32) as zuk computes them; NaN for a
                  quiet frame, which has none (zuk writes 0.000)

    `settings` holds the settings zuk ran with (its defaults applied).
    """

    settings = None

    @classmethod
    def wrap(cls, rows, settings):
        frames = rows.view(cls)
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
        raise TypeError("frames must be records as zuk.analyse() returns them")
    return _zuk.format_lines(np.ascontiguousarray(rows.reshape(-1)), label)


class Calibration:
    """The result of a calibration run: `powers`, the 513 bin powers
    (float32) an analysis run subtracts, and `loud_frames`, how many frames
    were averaged. Pass it as analyse(..., cal=...)."""

    def __init__(self, powers, loud_frames):
        self.powers = powers
        self.loud_frames = loud_frames

    def __repr__(self):
        return f"Calibration(loud_frames={self.loud_frames}, powers=<{len(self.powers)} float32>)"

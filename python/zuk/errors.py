"""The exceptions of zuk's own failures.

Bad arguments are the usual TypeError and ValueError; these two are what
zuk itself has to say.
"""

import builtins

from zuk._names import OwnNames

__all__ = ["RuntimeError", "RecordingError"]


class RuntimeError(builtins.RuntimeError, metaclass=OwnNames):
    """A runtime error of zuk's run, as zuk reports it to its host.

    code:    zuk's error code (106: a calibration value that is not a
             number, 205: a value beyond the range of single or double
             reals, ...)
    place:   where it arose, "SSSS:OOOO" as in zuk's report
    words:   what failed there, from zuk's table of error places
    meaning: what the code means ("invalid numeric format", ...)
    """

    def __init__(self, code, place, words, meaning=""):
        super().__init__(code, place, words, meaning)
        self.code = code
        self.place = place
        self.words = words
        self.meaning = meaning

    def __str__(self):
        return f"runtime error {self.code} ({self.meaning}): {self.words} [place {self.place}]"


class RecordingError(OSError, metaclass=OwnNames):
    """A recording that cannot be read (missing, not a format libsndfile
    knows, no such channel, a failed read)."""

"""Shared helpers of the Python tests: where the programs and examples are,
and WAV files written byte by byte (the wave module knows no floats)."""

import os
import pathlib
import struct
import subprocess

import numpy as np
import pytest

SOURCE_DIR = pathlib.Path(os.environ.get("ZUK_SOURCE_DIR", pathlib.Path(__file__).parents[2]))
EXAMPLES = SOURCE_DIR / "examples"


def program(variable):
    path = os.environ.get(variable)
    if not path or not os.access(path, os.X_OK):
        pytest.skip(f"{variable} does not name a program (run the tests through ctest)")
    return path


def write_wav(path, frames, rate, sample_format="int16"):
    """Writes `frames` (1-D: mono; 2-D: frames x channels) as a WAV file of
    `sample_format`: int16, int24, float32 or float64."""
    frames = np.asarray(frames)
    if frames.ndim == 1:
        frames = frames[:, None]
    channels = frames.shape[1]
    if sample_format == "int24":
        words = frames.astype("<i4").reshape(-1)
        data = b"".join(struct.pack("<i", int(w))[:3] for w in words)
        tag, width = 1, 3
    else:
        dtype = {"int16": "<i2", "float32": "<f4", "float64": "<f8"}[sample_format]
        data = frames.astype(dtype).tobytes()
        tag, width = (1 if sample_format == "int16" else 3), np.dtype(dtype).itemsize
    fmt = struct.pack("<HHIIHH", tag, channels, rate, rate * channels * width, channels * width,
                      8 * width)
    chunks = b"fmt " + struct.pack("<I", len(fmt)) + fmt
    if tag == 3:  # a floating-point file needs a fact chunk
        chunks += b"fact" + struct.pack("<II", 4, frames.shape[0])
    chunks += b"data" + struct.pack("<I", len(data)) + data
    pathlib.Path(path).write_bytes(b"RIFF" + struct.pack("<I", 4 + len(chunks)) + b"WAVE" + chunks)


def zuk_run(args, check=True):
    """Runs zuk-run (which runs the real zuk); returns the finished process
    with stdout as bytes."""
    done = subprocess.run([program("ZUK_RUN_BINARY"), "--zuk", program("ZUK_BINARY"), *map(str, args)],
                          capture_output=True, timeout=300)
    if check and done.returncode != 0:
        raise AssertionError(f"zuk-run {args} failed: {done.stderr.decode(errors='replace')}")
    return done


def zuk_run_version():
    """The version zuk-run reports, the project's."""
    done = subprocess.run([program("ZUK_RUN_BINARY"), "--version"], capture_output=True, text=True,
                          check=True, timeout=60)
    name, version = done.stdout.split()
    assert name == "zuk-run"
    return version


def option_texts(**settings):
    """zuk-run's options for analyse()'s keyword settings of the same
    meaning (None: not given); both take a longer transform for a window of
    more than 1024 samples unless told fft=1024."""
    names = {"window_ms": "--window", "step_ms": "--step", "low_khz": "--low", "high_khz": "--high",
             "scale": "--scale", "start_ms": "--start", "fft": "--fft", "preemphasis": "--preemphasis",
             "gate_dbfs": "--gate-dbfs"}
    args = []
    for key, value in settings.items():
        if value is not None:
            args += [names[key], str(value) if key == "fft" else repr(float(value))]
    return args


def noise(seed, count, amplitude=3000):
    """Reproducible test noise, int16."""
    rng = np.random.default_rng(seed)
    return np.clip(rng.normal(0, amplitude, count), -32768, 32767).astype(np.int16)

"""pip builds the package from the source tree (pip install . and pip wheel
.) offline, with Debian's setuptools, wheel, pybind11-dev and numpy, and
the module it builds measures as the CMake-built one does, byte for byte."""

import importlib.util
import os
import pickle
import shutil
import subprocess
import sys

import pytest

import zuk
from conftest import EXAMPLES, SOURCE_DIR, zuk_run_version

# analyse() settings that take each transform and the module's own choices.
CASES = [dict(), dict(window_ms=23.2, low_khz=0.3, high_khz=8.0), dict(window_ms=150.0),
         dict(fft=4096, preemphasis=0.5, gate_dbfs=-30.0), dict(step_ms=3.3, start_ms=-7.5, scale=0.01)]

PROBE = """
import pickle, sys
import zuk
samples, rate = zuk.read(sys.argv[1])
cases = pickle.loads(bytes.fromhex(sys.argv[2]))
lines = [zuk.format_lines(zuk.analyse(samples, rate, **case), "fricatives") for case in cases]
summary = zuk.summary(samples, rate, sys.argv[3], measure="points").to_csv()
sys.stdout.buffer.write(pickle.dumps((zuk.__file__, zuk.__version__, lines, summary)))
"""


def measured_by(python, tmp_path):
    """What the module `python` imports measures, outside the source and
    build folders."""
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    done = subprocess.run([python, "-c", PROBE, EXAMPLES / "fricatives.wav", pickle.dumps(CASES).hex(),
                           EXAMPLES / "fricatives.TextGrid"],
                          check=True, capture_output=True, env=env, cwd=tmp_path, timeout=120)
    return pickle.loads(done.stdout)


def pip(python, *args, cwd):
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    done = subprocess.run([python, "-m", "pip", "--disable-pip-version-check", *args], cwd=cwd, env=env,
                          capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, done.stdout + done.stderr


def venv(folder):
    # The system's site-packages give it numpy, pip, setuptools and wheel.
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", "--without-pip", folder],
                   check=True, capture_output=True)
    return str(folder / "bin" / "python")


def test_pip_install_and_wheel_measure_as_the_cmake_built_module(tmp_path):
    for module in ("pip", "setuptools", "wheel"):
        if importlib.util.find_spec(module) is None:
            pytest.skip(f"{module} is missing (scripts/install-deps.sh installs python3-{module})")
    if os.environ.get("ZUK_SANITIZED"):
        pytest.skip("the build is sanitized; pip's build is not")
    source = tmp_path / "source"
    shutil.copytree(SOURCE_DIR, source, ignore=shutil.ignore_patterns("build*", ".git", "*.egg-info"))

    installed = venv(tmp_path / "venv")
    pip(installed, "install", "--no-index", "--no-build-isolation", ".", cwd=source)
    pip(installed, "wheel", "--no-index", "--no-build-isolation", "--no-deps", "-w", tmp_path / "wheels", ".",
        cwd=source)
    wheels = list((tmp_path / "wheels").glob("zuk-*.whl"))
    assert len(wheels) == 1
    from_wheel = venv(tmp_path / "venv-wheel")
    pip(from_wheel, "install", "--no-index", wheels[0], cwd=tmp_path)

    samples, rate = zuk.read(EXAMPLES / "fricatives.wav")
    expected = [zuk.format_lines(zuk.analyse(samples, rate, **case), "fricatives") for case in CASES]
    assert expected[0] == (EXAMPLES / "fricatives.expected.txt").read_bytes()
    summary = zuk.summary(samples, rate, EXAMPLES / "fricatives.TextGrid", measure="points").to_csv()
    for python, folder in ((installed, tmp_path / "venv"), (from_wheel, tmp_path / "venv-wheel")):
        file, version, lines, points = measured_by(python, tmp_path)
        assert file.startswith(str(folder)), file
        assert version == zuk_run_version()
        assert lines == expected and points == summary

"""cmake --install puts the package where Debian's Python finds it."""

import os
import pathlib
import subprocess
import sys

import pytest

from conftest import zuk_run_version


def test_installed_package_imports_from_debians_path(tmp_path):
    build, cmake = os.environ.get("ZUK_BUILD_DIR"), os.environ.get("ZUK_CMAKE")
    if not build or not cmake:
        pytest.skip("ZUK_BUILD_DIR and ZUK_CMAKE name the build (run the tests through ctest)")
    stage = tmp_path / "stage"
    subprocess.run([cmake, "--install", build, "--prefix", "/usr/local"], check=True,
                   env={**os.environ, "DESTDIR": str(stage)}, capture_output=True)
    packages = [p.parent for p in stage.rglob("zuk/__init__.py")]
    assert len(packages) == 1
    installed = "/" + str(packages[0].parent.relative_to(stage))
    # Without the stage, that folder is on this Python's own search path.
    assert installed in sys.path, (installed, sys.path)
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    env["PYTHONPATH"] = str(stage) + installed
    probe = "import zuk; print(zuk.__file__); print(len(zuk.as_samples([0.5]))); print(zuk.__version__)"
    out = subprocess.run([sys.executable, "-c", probe], check=True, env=env, cwd=tmp_path,
                         capture_output=True, text=True).stdout.split()
    assert pathlib.Path(out[0]).is_relative_to(stage) and out[1] == "1"
    assert out[2] == zuk_run_version()

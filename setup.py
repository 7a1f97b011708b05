"""Builds the package zuk and its compiled part zuk._zuk with setuptools,
for pip (see pyproject.toml). The sources, the version and the flags that
matter are CMake's: the lists are read from the CMakeLists.txt files, so a
source added there is built here too, and the arithmetic is compiled as
zuk's build compiles it (exact IEEE rules: no contraction into fused
multiply-adds, no fast-math), so the lines are the same byte for byte."""

import os
import pathlib
import re
import shlex
import subprocess
from concurrent.futures import ThreadPoolExecutor

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext
from setuptools.command.build_py import build_py

ROOT = pathlib.Path(__file__).resolve().parent


def cmake_sources(folder, command, target):
    """The .cpp files listed in `command(target ...)` of folder/CMakeLists.txt,
    as paths from the root."""
    text = (ROOT / folder / "CMakeLists.txt").read_text()
    found = re.search(rf"\b{command}\(\s*{re.escape(target)}\s([^)]*)\)", text)
    if not found:
        raise RuntimeError(f"no {command}({target} ...) in {folder}/CMakeLists.txt")
    return [str(pathlib.PurePosixPath(folder, word)) if folder != "." else word
            for word in found.group(1).split() if word.endswith(".cpp")]


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"\bproject\(zuk VERSION ([0-9.]+)", text).group(1)


# The libraries the measuring library links (measure/CMakeLists.txt):
# recordings, label patterns, their normalisation.
PACKAGES = ["sndfile", "libpcre2-8", "libutf8proc"]


def pkg_config(*args):
    try:
        done = subprocess.run(["pkg-config", *args, *PACKAGES], check=True, capture_output=True, text=True)
    except (OSError, subprocess.CalledProcessError):
        return None
    return shlex.split(done.stdout)


SOURCES = (cmake_sources("python", "pybind11_add_module", "_zuk")
           + cmake_sources("measure", "add_library", "zukmeasure")
           + cmake_sources(".", "add_library", "zukcore"))

# CMake's release flags (-O2 -DNDEBUG) and the exactness flags of the
# project's CMakeLists.txt; hidden symbols, as the CMake-built module has.
FLAGS = ["-std=c++20", "-O2", "-DNDEBUG", "-ffp-contract=off", "-fno-fast-math",
         "-fvisibility=hidden", "-fvisibility-inlines-hidden"]


class BuildExt(build_ext):
    """Compiles the sources side by side (setuptools compiles one
    extension's sources one after another)."""

    def build_extensions(self):
        compiler = self.compiler
        # Debian's Python passes on C-only warnings that g++ complains of.
        compiler.compiler_so = [f for f in compiler.compiler_so if f != "-Wstrict-prototypes"]
        serial = compiler.compile

        def compile_in_parallel(sources, *args, **kwargs):
            with ThreadPoolExecutor(max_workers=os.cpu_count() or 1) as pool:
                objects = pool.map(lambda s: serial([s], *args, **kwargs), sources)
                return [o for one in objects for o in one]

        compiler.compile = compile_in_parallel
        super().build_extensions()


class BuildPy(build_py):
    """Writes zuk/_version.py from its template, as CMake's build does."""

    def run(self):
        super().run()
        template = (ROOT / "python" / "zuk" / "_version.py.in").read_text()
        target = pathlib.Path(self.build_lib, "zuk", "_version.py")
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_text(template.replace("@PROJECT_VERSION@", project_version()))


extension = Extension(
    "zuk._zuk",
    sources=SOURCES,
    include_dirs=["."] + [f[2:] for f in pkg_config("--cflags-only-I") or []],
    libraries=[f[2:] for f in pkg_config("--libs-only-l") or ["-lsndfile", "-lpcre2-8", "-lutf8proc"]],
    library_dirs=[f[2:] for f in pkg_config("--libs-only-L") or []],
    extra_compile_args=FLAGS,
    language="c++",
)

setup(
    version=project_version(),
    packages=["zuk"],
    package_dir={"zuk": "python/zuk"},
    ext_modules=[extension],
    cmdclass={"build_ext": BuildExt, "build_py": BuildPy},
    # Beside CMake's build folder, not in it.
    options={"build": {"build_base": "build-python"}, "egg_info": {"egg_base": "build-python"}},
    zip_safe=False,
)

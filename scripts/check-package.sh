#!/usr/bin/env bash
# Builds the Debian package from build/ (made by scripts/test.sh), installs
# it on this machine with its dependencies, measures the bundled example
# with the installed zuk-run (and the installed Python module, when the
# package holds it) and compares the lines with the golden file.
# The package is removed again at the end unless it was installed before.
set -euo pipefail
cd "$(dirname "$0")/.."
sudo=""
if [[ "$(id -u)" != 0 ]]; then sudo="sudo"; fi

cmake --build build -j"$(nproc)" >/dev/null
rm -f build/zuk_*.deb
(cd build && cpack -G DEB >/dev/null)
deb=$(ls build/zuk_*.deb)
echo "Package: $deb"
dpkg-deb --field "$deb" Depends

was_installed=0
dpkg-query -W -f='${Status}' zuk 2>/dev/null | grep -q "install ok installed" && was_installed=1
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get install -y -qq --no-install-recommends "./$deb" >/dev/null
status=0
/usr/bin/zuk-run /usr/share/doc/zuk/examples/fricatives.wav | cmp - examples/fricatives.expected.txt ||
  status=1
man -w zuk-run >/dev/null 2>&1 || [[ -f /usr/share/man/man1/zuk-run.1 ]] || status=1
# The Python module, when the package holds it, gives the same lines.
if [[ $(dpkg-deb --contents "$deb") == */zuk/__init__.py* ]]; then
  (cd / && /usr/bin/python3 -c '
import sys, zuk
samples, rate = zuk.read(sys.argv[1])
sys.stdout.buffer.write(zuk.analyse(samples, rate).to_lines("fricatives"))' \
    /usr/share/doc/zuk/examples/fricatives.wav) | cmp - examples/fricatives.expected.txt || status=1
fi
if ((was_installed == 0)); then $sudo dpkg -r zuk >/dev/null; fi
if ((status != 0)); then
  echo "FAIL: the installed package does not measure the example as expected" >&2
  exit 1
fi
echo "The installed package measures the example exactly."

#!/usr/bin/env bash
# Installs the Debian packages that building and testing zuk needs, and any
# further packages named as arguments, when they are missing. Run as root or
# with sudo available.
set -euo pipefail

packages=(cmake g++ make pkg-config python3 libgtest-dev libgmock-dev libbenchmark-dev libsndfile1-dev
          libssl-dev nlohmann-json3-dev libcairo2-dev libfontconfig-dev libpcre2-dev libutf8proc-dev
          help2man groff-base snakemake dpkg-dev file)
# The Python module and its tests (pandas for to_pandas(), which the module
# itself does not need; pip, setuptools, wheel and venv for building it with
# pip, offline).
packages+=(pybind11-dev python3-dev python3-numpy python3-pytest python3-pandas
           python3-pip python3-setuptools python3-wheel python3-venv)
# zsh, for the test of its completion (tests/completion_tiers_test.sh).
packages+=(zsh)
packages+=("$@")
if [[ "${ZUK_WITH_FUZZ:-0}" == 1 ]]; then
  packages+=(clang-14 libclang-rt-14-dev)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "Installing: ${missing[*]}" >&2
sudo=""
if [[ "$(id -u)" != 0 ]]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"

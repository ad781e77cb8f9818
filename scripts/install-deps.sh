#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages Korvid needs. Does nothing when all of them are
# present; uses sudo when not root.
#   install-deps.sh          everything: build, run, test, fuzz, benchmark, package
#   install-deps.sh --run    only what building and running the game need
#   install-deps.sh --run --headless   the same, and a virtual X server for a machine without a display
#   install-deps.sh --list [--run] [--headless]   prints the packages instead, one a line
set -euo pipefail

# Building and running: the compiler and build tools, the libraries' headers
# (which bring the libraries), the fonts the asset build finds through
# fontconfig, and a GL driver (Mesa's, for machines with no other).
RUN_PACKAGES=(
  build-essential cmake ninja-build pkg-config fontconfig
  libglfw3-dev libglew-dev libgl1-mesa-dev libgl1-mesa-dri libopenal-dev libopenal1
  libenet-dev libdeflate-dev liblodepng-dev libcglm-dev libinih-dev libstb-dev
  nlohmann-json3-dev libsndfile1-dev libcurl4-openssl-dev libmicrohttpd-dev
  fonts-terminus fonts-dejavu-core
)
# Testing on top: the test and benchmark libraries, clang for the fuzz build
# and the compiler comparison, a virtual X server and its tools, the manual
# page, desktop entry and metainfo checkers, and the Debian package tools.
TEST_PACKAGES=(
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool x11-utils groff-base
  desktop-file-utils appstream
  dpkg-dev file lintian
)

# Playing on a machine without a display: the virtual X server the game runs in.
HEADLESS_PACKAGES=(xvfb xauth)

PACKAGES=("${RUN_PACKAGES[@]}")
LIST=0
RUN_ONLY=0
HEADLESS=0
for arg in "$@"; do
  case "$arg" in
    --run) RUN_ONLY=1 ;;
    --headless) HEADLESS=1 ;;
    --list) LIST=1 ;;
    *) echo "install-deps: unknown option $arg (--run, --headless, --list)" >&2; exit 2 ;;
  esac
done
if [ "$RUN_ONLY" = "1" ]; then
  [ "$HEADLESS" = "0" ] || PACKAGES+=("${HEADLESS_PACKAGES[@]}")
else
  PACKAGES+=("${TEST_PACKAGES[@]}")
fi

if [ "$LIST" = "1" ]; then
  printf '%s\n' "${PACKAGES[@]}"
  exit 0
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"

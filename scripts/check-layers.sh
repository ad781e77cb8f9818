#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Layering check: fails when any program given lists libGL, libGLEW or libglfw
# in ldd (korvid-server, korvid-map and the pure layers' tests must not).
set -uo pipefail
status=0
for program in "$@"; do
  if [ ! -x "$program" ]; then
    echo "check-layers: $program is missing" >&2
    status=1
    continue
  fi
  found=$(ldd "$program" | grep -E 'lib(GL|GLX|OpenGL|GLEW|glfw)[.-]' || true)
  if [ -n "$found" ]; then
    echo "check-layers: $(basename "$program") links a graphics library:" >&2
    echo "$found" >&2
    status=1
  fi
done
[ "$status" = 0 ] && echo "check-layers: $# programs link no GL, GLEW or GLFW library"
exit "$status"

#!/usr/bin/env bash
# Play: installs what is missing, builds Korvid, prepares the runtime directory
# build/runtime (binaries, generated assets; config.ini is written by the
# client on its first start) and starts the client there.
# Arguments are passed to the client, e.g. `bash scripts/play.sh -zev://127.0.0.1:32887`.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

bash scripts/install-deps.sh

cmake -S "$ROOT" -B "$ROOT/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$ROOT/build"

RUNTIME="$ROOT/build/runtime"
cd "$RUNTIME"

ARGS=("$@")
# --- local game -------------------------------------------------------------
# Start korvid-server on a generated map here and join it: set ARGS to the
# server's address ("-zev://127.0.0.1:32887") when none was given, and stop the
# server when the client ends.
# ----------------------------------------------------------------------------

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  if [ "${KORVID_HEADLESS:-0}" = "1" ]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" ./korvid "${ARGS[@]}"
  fi
  echo "play: no display found (DISPLAY is unset); set KORVID_HEADLESS=1 to run under Xvfb" >&2
  exit 1
fi
exec ./korvid "${ARGS[@]}"

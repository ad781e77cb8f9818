#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Play: installs what building and running need, builds Korvid, prepares the
# runtime directory build/runtime (binaries, generated assets, and on the first
# run a config.ini with every default the client writes for itself, then LAN
# discovery pointed at loopback and the server browser at the local list
# service) and starts the client there.
# Arguments are passed to the client, e.g. `bash scripts/play.sh -zev://127.0.0.1:32887`.
# The local server's log is build/runtime/server-<pid of this script>.log.
# Without a display the client runs under Xvfb; the script says how to watch
# and stop it. An existing build/ keeps the generator it was configured with.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  # No desktop: the game runs in a virtual X server, which is installed too.
  bash scripts/install-deps.sh --run --headless
else
  bash scripts/install-deps.sh --run
fi

BUILD="$ROOT/build"
# A build folder keeps the generator it was configured with: reuse it (Ninja
# for a new one), and build through cmake so that either works.
GENERATOR=Ninja
if [ -f "$BUILD/CMakeCache.txt" ]; then
  GENERATOR=$(sed -n 's/^CMAKE_GENERATOR:INTERNAL=//p' "$BUILD/CMakeCache.txt")
  GENERATOR=${GENERATOR:-Ninja}
fi
cmake -S "$ROOT" -B "$BUILD" -G "$GENERATOR" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" --parallel "${JOBS:-4}" --target korvid korvid-server korvid-map korvid_assets \
  korvid-config-defaults

RUNTIME="$ROOT/build/runtime"
cd "$RUNTIME"
LIST_PORT=${KORVID_LIST_PORT:-32880}
# The client's own defaults on the first run (an existing config.ini is kept),
# then LAN discovery datagrams on loopback and, for a local game, the browser's
# list and news host at the list service started below.
./korvid-config-defaults "$RUNTIME/config.ini"
if [ $# -eq 0 ]; then
  bash "$ROOT/scripts/loopback-config.sh" "$RUNTIME/config.ini" \
    serverlist_host "http://127.0.0.1:$LIST_PORT" website_host "http://127.0.0.1:$LIST_PORT"
else
  bash "$ROOT/scripts/loopback-config.sh" "$RUNTIME/config.ini"
fi

ARGS=("$@")
# --- local game -------------------------------------------------------------
# Without an address, start korvid-server on a generated map here and join it;
# the server stops when the client ends. KORVID_PORT and KORVID_SEED override
# the port and the map seed, KORVID_LIST_PORT the list service's port.
SERVER_PID=""
if [ ${#ARGS[@]} -eq 0 ]; then
  PORT=${KORVID_PORT:-32887}
  SEED=${KORVID_SEED:-$RANDOM}
  # --list-service 32880: the browser's default list and news host
  # (http://127.0.0.1:32880) lists this server; it binds to 127.0.0.1.
  # One log per run (named by this script's process id), so that two games
  # started at once never truncate each other's log.
  SERVER_LOG="$RUNTIME/server-$$.log"
  ./korvid-server --port "$PORT" --seed "$SEED" --bots "${KORVID_BOTS:-4}" --list-service "$LIST_PORT" > "$SERVER_LOG" 2>&1 &
  SERVER_PID=$!
  trap 'kill -INT "$SERVER_PID" 2>/dev/null || true; wait "$SERVER_PID" 2>/dev/null || true' EXIT
  for _ in $(seq 100); do
    grep -q "listening on port" "$SERVER_LOG" 2>/dev/null && break
    kill -0 "$SERVER_PID" 2>/dev/null || { echo "play: korvid-server failed, see $SERVER_LOG" >&2; exit 1; }
    sleep 0.1
  done
  echo "play: korvid-server (seed $SEED) on port $PORT, log in $SERVER_LOG"
  ARGS=("-zev://127.0.0.1:$PORT")
fi
# ----------------------------------------------------------------------------

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  # No desktop here (a server or a container): run in a virtual X server, and
  # say which one, so that the game can be watched and stopped from outside.
  if ! command -v xvfb-run >/dev/null; then
    echo "play: no display found (DISPLAY is unset) and no virtual X server: install xvfb and xauth" >&2
    exit 1
  fi
  INFO=$(mktemp)
  CLIENT_PID=""
  stop_client() { [ -n "$CLIENT_PID" ] && kill "$CLIENT_PID" 2>/dev/null || true; }
  trap 'stop_client; rm -f "$INFO"; kill -INT "$SERVER_PID" 2>/dev/null || true; wait "$SERVER_PID" 2>/dev/null || true' EXIT
  trap 'exit 130' INT TERM
  # The inner shell writes the display, its own id (then the client's) and the
  # display's authority file before it becomes the client.
  xvfb-run -a -s "-screen 0 1280x1024x24" \
    bash -c 'printf "%s %s %s\n" "$DISPLAY" "$$" "${XAUTHORITY:-}" > "$0"; exec ./korvid "$@"' "$INFO" "${ARGS[@]}" &
  XVFB_RUN_PID=$!
  for _ in $(seq 100); do
    [ -s "$INFO" ] && break
    kill -0 "$XVFB_RUN_PID" 2>/dev/null || break
    sleep 0.1
  done
  read -r VDISPLAY CLIENT_PID VAUTH < "$INFO" || true
  if [ -n "$CLIENT_PID" ]; then
    echo "play: no display found (DISPLAY is unset): the client runs unseen on the virtual X display $VDISPLAY." >&2
    echo "play:   watch it:  XAUTHORITY=$VAUTH x11vnc -display $VDISPLAY   (then a VNC viewer on port 5900)" >&2
    echo "play:   stop it:   Ctrl+C here, or: kill $CLIENT_PID" >&2
  else
    echo "play: no display found (DISPLAY is unset) and the client did not start under Xvfb" >&2
  fi
  STATUS=0
  wait "$XVFB_RUN_PID" || STATUS=$?
  exit "$STATUS"
else
  ./korvid "${ARGS[@]}"
fi

#!/usr/bin/env bash
# Play: installs what is missing, builds Korvid, prepares the runtime directory
# build/runtime (binaries, generated assets; config.ini is written by the
# client on its first start, with LAN discovery pointed at loopback by this
# script) and starts the client there.
# Arguments are passed to the client, e.g. `bash scripts/play.sh -zev://127.0.0.1:32887`.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

bash scripts/install-deps.sh

cmake -S "$ROOT" -B "$ROOT/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$ROOT/build" korvid korvid-server korvid-map korvid_assets

RUNTIME="$ROOT/build/runtime"
cd "$RUNTIME"
# LAN discovery datagrams stay on loopback on this machine.
bash "$ROOT/scripts/loopback-config.sh" "$RUNTIME/config.ini"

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
  ./korvid-server --port "$PORT" --seed "$SEED" --bots "${KORVID_BOTS:-4}" --list-service "${KORVID_LIST_PORT:-32880}" > server.log 2>&1 &
  SERVER_PID=$!
  trap 'kill -INT "$SERVER_PID" 2>/dev/null || true; wait "$SERVER_PID" 2>/dev/null || true' EXIT
  for _ in $(seq 100); do
    grep -q "listening on port" server.log 2>/dev/null && break
    kill -0 "$SERVER_PID" 2>/dev/null || { echo "play: korvid-server failed, see $RUNTIME/server.log" >&2; exit 1; }
    sleep 0.1
  done
  echo "play: korvid-server (seed $SEED) on port $PORT, log in $RUNTIME/server.log"
  ARGS=("-zev://127.0.0.1:$PORT")
fi
# ----------------------------------------------------------------------------

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  # No desktop here (a server or a container): run in a virtual X server.
  echo "play: no display found (DISPLAY is unset); running the client under Xvfb" >&2
  xvfb-run -a -s "-screen 0 1280x1024x24" ./korvid "${ARGS[@]}"
else
  ./korvid "${ARGS[@]}"
fi

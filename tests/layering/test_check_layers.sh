#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The include check itself: on a scratch copy of the sources it passes as
# checked in, and fails, naming the file, for each include planted against the
# link graph (a pure layer reaching up into drawing, a layer reaching a
# sibling it does not link, a system header of a library the folder lacks).
# Usage: test_check_layers.sh SOURCE_ROOT LINK_GRAPH
set -uo pipefail
root=$1
graph=$2
check="$root/scripts/check-layers.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

fresh_copy() {
  rm -rf "$scratch/tree"
  mkdir -p "$scratch/tree"
  cp -r "$root/src" "$root/server" "$scratch/tree/"
}

expect() { # expect STATUS NAME [TEXT...]: runs the check on the scratch copy
  local want=$1 name=$2
  shift 2
  local out status text
  out=$(bash "$check" --includes "$graph" "$scratch/tree" 2>&1)
  status=$?
  if [ "$status" != "$want" ]; then
    echo "FAIL $name: exit $status, expected $want"
    echo "$out"
    failures=$((failures + 1))
    return
  fi
  for text in "$@"; do
    if ! grep -qF -- "$text" <<<"$out"; then
      echo "FAIL $name: the output does not say \"$text\""
      echo "$out"
      failures=$((failures + 1))
      return
    fi
  done
  echo "ok   $name"
}

plant() { # plant FILE LINE: adds an include line after the file's first include
  sed -i "0,/^#include/s||$2\n#include|" "$scratch/tree/$1"
}

# The graph must say what CMake says about the layers this test relies on.
grep -qE '^src/model korvid_model .*korvid_world' "$graph" || { echo "FAIL the graph lacks model's links"; exit 1; }
if grep -E '^src/model ' "$graph" | grep -q korvid_render; then
  echo "FAIL the graph says model links render"
  exit 1
fi

fresh_copy
expect 0 "the sources as they are"

cases=(
  "src/model/kv6.cpp|#include \"render/meshbuffer.h\"|includes render/meshbuffer.h, but korvid_model does not link korvid_render"
  "src/world/map.h|#include \"sim/player.h\"|includes sim/player.h, but korvid_world does not link korvid_sim"
  "src/sim/player.cpp|#include <GL/gl.h>|includes <GL/gl.h>, but korvid_sim does not link"
  "src/sound/sound.cpp|#include \"protocol/protocol.h\"|korvid_sound does not link korvid_protocol"
  "server/server.h|#include \"render/render.h\"|korvid_server does not link korvid_render"
)
for c in "${cases[@]}"; do
  IFS='|' read -r file line text <<<"$c"
  fresh_copy
  plant "$file" "$line"
  at=$(grep -nF -- "$line" "$scratch/tree/$file" | head -1 | cut -d: -f1)
  expect 1 "$line in $file" "$file:$at " "$text"
done

# Reaching a library through another one is allowed: render links model,
# which links world.
fresh_copy
plant src/render/font.cpp '#include "world/map.h"'
expect 0 "an include of a library linked through another"

if [ "$failures" = 0 ]; then
  echo "$(( ${#cases[@]} + 2 )) passed, 0 failed"
  exit 0
fi
echo "$failures failed"
exit 1

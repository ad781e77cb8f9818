#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Licence lines: puts the licence identifier line above at the top of
# every tracked source file of Korvid (C and C++ under src, server, tools,
# tests, bench and fuzz; the CMake lists; the shell scripts). Running it again
# changes nothing. Only files git tracks are touched, so build folders,
# generated files, fuzz corpora and reference pictures are never edited.
#   --check   change nothing; list the files without the line, exit 1 if any
#   DIR       the checkout to work on (default: the one holding this script)
set -euo pipefail

ID="SPDX-License-Identifier: GPL-3.0-or-later"
CHECK=0
DIR="$(dirname "$0")/.."
for arg in "$@"; do
  case "$arg" in
    --check) CHECK=1 ;;
    -*) echo "spdx: unknown option $arg (use --check)" >&2; exit 2 ;;
    *) DIR=$arg ;;
  esac
done
cd "$DIR"

missing=0
# add FILE PREFIX: the line goes first, or second after a "#!" line.
add() {
  local file=$1 line="$2 $ID" first
  head -n 2 -- "$file" | grep -qF -- "$ID" && return 0
  missing=$((missing + 1))
  if [ "$CHECK" = 1 ]; then echo "$file"; return 0; fi
  local tmp
  tmp=$(mktemp "$file.XXXXXX")
  IFS= read -r first < "$file" || true
  if [[ "$first" == '#!'* ]]; then
    { printf '%s\n%s\n' "$first" "$line"; tail -n +2 "$file"; } > "$tmp"
  else
    { printf '%s\n' "$line"; cat "$file"; } > "$tmp"
  fi
  chmod --reference="$file" "$tmp"
  mv "$tmp" "$file"
}

while IFS= read -r -d '' file; do
  [ -f "$file" ] || continue
  case "$file" in
    */corpus/*|*/reference/*) continue ;;
    src/*.cpp|src/*.h|src/*.c|server/*.cpp|server/*.h|server/*.c|tools/*.cpp|tools/*.h|tools/*.c| \
    tests/*.cpp|tests/*.h|tests/*.c|bench/*.cpp|bench/*.h|bench/*.c|fuzz/*.cpp|fuzz/*.h|fuzz/*.c)
      add "$file" "//" ;;
    CMakeLists.txt|*/CMakeLists.txt|*.cmake|*.sh)
      add "$file" "#" ;;
    *)
      # Scripts without the .sh ending (e.g. the CI entry point).
      first=""
      IFS= read -r first < "$file" || true
      if [[ "$first" == '#!'*sh* ]]; then add "$file" "#"; fi ;;
  esac
done < <(git ls-files -z)

if [ "$CHECK" = 1 ]; then
  [ "$missing" = 0 ] || { echo "spdx: $missing file(s) without the licence line" >&2; exit 1; }
else
  echo "spdx: added the licence line to $missing file(s)"
fi

#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# One fuzz run: a libFuzzer program for a time on a scratch copy of its seed
# corpus (the repository's corpus is never written).
#   fuzz-run.sh PROGRAM CORPUS_DIR KEEP_DIR SECONDS
# On success the last lines of the statistics are shown and the status is 0.
# When the program fails (a crash, leak, timeout or running out of memory) its
# whole report is printed, the input that caused it is copied into KEEP_DIR and
# its path printed with the command that replays it; the status is 1.
set -euo pipefail

if [ $# -ne 4 ]; then
  echo "usage: fuzz-run.sh PROGRAM CORPUS_DIR KEEP_DIR SECONDS" >&2
  exit 2
fi
PROGRAM=$1 CORPUS=$2 KEEP=$3 SECONDS_TO_RUN=$4
NAME=$(basename "$PROGRAM")

if [ ! -x "$PROGRAM" ]; then
  echo "fuzz: $PROGRAM is not built" >&2
  exit 1
fi
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/corpus" "$WORK/artifacts"
if [ -d "$CORPUS" ]; then cp -r "$CORPUS/." "$WORK/corpus/"; fi

STATUS=0
(cd "$WORK" && "$PROGRAM" -max_total_time="$SECONDS_TO_RUN" -print_final_stats=1 \
   -artifact_prefix="$WORK/artifacts/" "$WORK/corpus" >"$WORK/report.txt" 2>&1) || STATUS=$?
if [ "$STATUS" = 0 ]; then
  tail -n 15 "$WORK/report.txt"
  exit 0
fi

echo "---- $NAME failed with status $STATUS; its whole report: ----"
cat "$WORK/report.txt"
echo "---- end of the report of $NAME ----"
mkdir -p "$KEEP"
FOUND=0
for input in "$WORK"/artifacts/*; do
  [ -f "$input" ] || continue
  cp "$input" "$KEEP/"
  kept="$KEEP/$(basename "$input")"
  echo "fuzz: $NAME: the input that failed is kept as $kept"
  echo "fuzz:   replay it with: $PROGRAM '$kept'"
  FOUND=1
done
[ "$FOUND" = 1 ] || echo "fuzz: $NAME failed without writing an input; see the report above"
exit 1

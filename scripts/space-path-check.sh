#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The sanitizer step from a checkout whose path has a space: copies the
# checkout's tracked files into such a folder, takes the sanitizers' options
# from the copy as the test run does, and runs one sanitizer-built test
# program with them.
#   space-path-check.sh SOURCE_DIR TEST_PROGRAM [GTEST_FILTER]
set -euo pipefail
source_dir=$1
program=$2
filter=${3:-*}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/korvid space check.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
copy="$scratch/korvid checkout"
mkdir -p "$copy"
if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$source_dir" && git ls-files -z | xargs -0 cp --parents -t "$copy")
else
  cp -a "$source_dir/scripts" "$copy/"
fi
# shellcheck source=scripts/sanitizer-env.sh
. "$copy/scripts/sanitizer-env.sh" "$copy"
echo "LSAN_OPTIONS=$LSAN_OPTIONS"
work="$scratch/work dir"
mkdir -p "$work"
cd "$work"
"$program" --gtest_brief=1 --gtest_filter="$filter"

#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The sanitizers' options of the test run, for a checkout at ROOT:
#   . scripts/sanitizer-env.sh ROOT
# The sanitizers split their options on blanks and colons, so the
# suppressions path goes in quotes (a checkout's path may hold either; a
# double quote in it cannot be written at all).
korvid_root=${1:?usage: . scripts/sanitizer-env.sh ROOT}
case "$korvid_root" in
  *\"*) echo "sanitizer-env: the checkout's path holds a double quote: $korvid_root" >&2; return 2 ;;
esac
# Leaks inside the GL driver, X and the window library are theirs, not ours.
export LSAN_OPTIONS="suppressions=\"$korvid_root/scripts/lsan.supp\":print_suppressions=0"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
unset korvid_root

#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Test: installs what is missing, then builds and runs every test under a
# virtual X server with OpenAL Soft's null backend:
#   1. build/       normal build, ctest
#   2. build-asan/  AddressSanitizer + UndefinedBehaviorSanitizer build, ctest
#   3. build-fuzz/  clang libFuzzer build; every fuzz_* runs briefly on a copy of its corpus;
#                   a crash prints its whole report and keeps its input in build-fuzz/crashes/
#   4. benchmarks are built in build/; `--bench` also runs them
# Exits non-zero on any failure.
#   --bench         run the benchmarks after the tests
#   --quick         only step 1
#   FUZZ_SECONDS=N  time per fuzz target (default 20)
#   KORVID_BUILD_DIR=DIR  build in DIR, DIR-asan, DIR-fuzz instead of build*
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

RUN_BENCH=0
QUICK=0
for arg in "$@"; do
  case "$arg" in
    --bench) RUN_BENCH=1 ;;
    --quick) QUICK=1 ;;
    *) echo "test: unknown option $arg" >&2; exit 2 ;;
  esac
done

if [ -z "${KORVID_TEST_INNER:-}" ]; then
  bash scripts/install-deps.sh
  # Everything below runs inside one virtual X server.
  exec env KORVID_TEST_INNER=1 xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$@"
fi

JOBS=${JOBS:-$(nproc)}
FUZZ_SECONDS=${FUZZ_SECONDS:-20}
BUILD=${KORVID_BUILD_DIR:-$ROOT/build}
ASAN_BUILD=$BUILD-asan
FUZZ_BUILD=$BUILD-fuzz

# OpenAL Soft: no sound card needed, nothing played.
ALSOFT_CONF="$BUILD/alsoft-null.conf"
mkdir -p "$BUILD"
printf '[general]\ndrivers=null\n' > "$ALSOFT_CONF"
export ALSOFT_CONF ALSOFT_DRIVERS=null
export LIBGL_ALWAYS_SOFTWARE=1
# Mesa's shader cache stays off: tests keep out of the user's cache folder, and
# the cache's writer thread, still busy when a test program ends, crashed
# LeakSanitizer's thread tracer at exit now and then under load.
export MESA_SHADER_CACHE_DISABLE=true

step() { printf '\n==== %s ====\n' "$*"; }

# configure DIR ARGS...: an existing build folder keeps the generator it was
# configured with (Ninja for a new one); builds go through cmake --build.
configure() {
  local dir=$1 generator=Ninja
  shift
  if [ -f "$dir/CMakeCache.txt" ]; then
    generator=$(sed -n 's/^CMAKE_GENERATOR:INTERNAL=//p' "$dir/CMakeCache.txt")
    generator=${generator:-Ninja}
  fi
  cmake -S "$ROOT" -B "$dir" -G "$generator" "$@" >/dev/null
}

step "normal build ($BUILD)"
configure "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD" --parallel "$JOBS"
step "pure layers' tests without an X server ($BUILD)"
# base, protocol, demo, world, model and sim must run with no display at all:
# a GL or window dependency creeping into them fails here.
for area in base protocol demo world model sim; do
  mkdir -p "$BUILD/testwork/$area"
  (cd "$BUILD/testwork/$area" && env -u DISPLAY -u WAYLAND_DISPLAY -u XAUTHORITY \
     "$BUILD/tests/test_$area" --gtest_brief=1)
done
step "tests ($BUILD)"
# Network and window tests wait on real sockets and a real X server; on a
# machine busy with other work one may miss a deadline, so a failed test is
# run once more before it counts (a real fault fails both runs).
RETRY="--repeat until-pass:2"
(cd "$BUILD" && ctest -j"$JOBS" --output-on-failure $RETRY)

if [ "$QUICK" = "0" ]; then
  step "sanitizer build ($ASAN_BUILD)"
  configure "$ASAN_BUILD" -DCMAKE_BUILD_TYPE=Debug -DKORVID_SANITIZE=ON -DKORVID_BENCH=OFF
  cmake --build "$ASAN_BUILD" --parallel "$JOBS"
  step "tests ($ASAN_BUILD)"
  # shellcheck source=scripts/sanitizer-env.sh
  . "$ROOT/scripts/sanitizer-env.sh" "$ROOT"
  (cd "$ASAN_BUILD" && ctest -j"$JOBS" --output-on-failure $RETRY)

  step "fuzz build ($FUZZ_BUILD)"
  CC=clang CXX=clang++ configure "$FUZZ_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVID_FUZZ=ON
  # The fuzz targets are the fuzz/ folder's executables (fuzz/fuzz_NAME.cpp).
  FUZZERS=()
  for source in "$ROOT"/fuzz/fuzz_*.cpp; do
    [ -f "$source" ] && FUZZERS+=("$(basename "$source" .cpp)")
  done
  if [ ${#FUZZERS[@]} -gt 0 ]; then
    cmake --build "$FUZZ_BUILD" --parallel "$JOBS" --target "${FUZZERS[@]}"
    FUZZ_FAILED=()
    for fuzzer in "${FUZZERS[@]}"; do
      name=${fuzzer#fuzz_}
      step "fuzz $name (${FUZZ_SECONDS}s)"
      bin=$(find "$FUZZ_BUILD" -type f -name "$fuzzer" -perm -u+x | head -n 1)
      bash "$ROOT/scripts/fuzz-run.sh" "${bin:-$FUZZ_BUILD/fuzz/$fuzzer}" "$ROOT/fuzz/corpus/$name" \
        "$FUZZ_BUILD/crashes/$name" "$FUZZ_SECONDS" || FUZZ_FAILED+=("$name")
    done
    if [ ${#FUZZ_FAILED[@]} -gt 0 ]; then
      echo "test: fuzzing found faults in: ${FUZZ_FAILED[*]} (inputs kept in $FUZZ_BUILD/crashes/)" >&2
      exit 1
    fi
  else
    echo "no fuzz targets"
  fi
fi

if [ "$RUN_BENCH" = "1" ]; then
  for bench in "$BUILD"/bench/bench_*; do
    [ -x "$bench" ] || continue
    step "benchmark $(basename "$bench")"
    (cd "$BUILD/runtime" && "$bench")
  done
fi

step "all tests passed"

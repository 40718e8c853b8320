#!/usr/bin/env bash
# Installs what is needed, builds everything with warnings as errors and runs every test: the unit tests
# once more under the address and undefined-behaviour sanitizers, then the whole suite with ctest, several
# tests at a time (most end-to-end tests spend their time waiting on the programs they drive), except the
# Debian packages' test (label "package"), which builds everything once more and runs alone: CI runs it
# after this script (cd build && ctest -L package). The tests
# are built whatever an earlier configuration chose (scripts/start.sh configures build/ without them), and
# a run that finds no test fails.
#
# ccache is the compiler launcher where it is installed; its base folder is the repository (unless
# CCACHE_BASEDIR says otherwise) and the working folder is left out of its keys, so that another clone or
# work tree of the same sources finds the objects compiled here (their debug information may then name
# that other folder). VELTRASK_TEST_JOBS sets how many tests ctest runs at once (default: twice the cores,
# plus two). Each phase's time goes to standard output, and to the file VELTRASK_PHASE_LOG names, if any,
# as "NAME SECONDS" lines; ctest's output stays in build/ctest.log.
set -euo pipefail
cd "$(dirname "$0")/.."

phase_start=$SECONDS
phase_done() {
  local took=$((SECONDS - phase_start))
  echo "test.sh: $1 took ${took} s"
  if [ -n "${VELTRASK_PHASE_LOG:-}" ]; then echo "$1 $took" >>"$VELTRASK_PHASE_LOG"; fi
  phase_start=$SECONDS
}

scripts/install-deps.sh
jobs="$(nproc)"
test_jobs="${VELTRASK_TEST_JOBS:-$((2 * jobs + 2))}"

launcher=(-DCMAKE_C_COMPILER_LAUNCHER= -DCMAKE_CXX_COMPILER_LAUNCHER=)
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(pwd)}"
  export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
fi

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVELTRASK_WERROR=ON -DVELTRASK_SANITIZE=ON \
    -DVELTRASK_BUILD_TESTS=ON "${launcher[@]}"
cmake --build build-asan -j"$jobs" --target veltrask_unit_tests
phase_done "asan build"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 build-asan/bin/veltrask_unit_tests --gtest_brief=1 |
    tee build-asan/unit-tests.log
ran="$(sed -n 's/^\[==========\] \([0-9][0-9]*\) tests\{0,1\} from .* ran\..*/\1/p' build-asan/unit-tests.log)"
if [ -z "$ran" ] || [ "$ran" -eq 0 ]; then
    echo "test.sh: no unit test ran under the sanitizers" >&2
    exit 1
fi
echo "test.sh: $ran unit tests ran under the sanitizers"
phase_done "asan unit run"

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTRASK_WERROR=ON -DVELTRASK_BUILD_TESTS=ON \
    "${launcher[@]}"
cmake --build build -j"$jobs"
phase_done "main build"
cd build
ctest --output-on-failure --timeout 300 --no-tests=error -j"$test_jobs" -LE package 2>&1 | tee ctest.log
phase_done "ctest (-j$test_jobs)"

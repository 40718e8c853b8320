#!/usr/bin/env bash
# Installs what is needed, builds everything with warnings as errors and runs every test: the unit tests
# once more under the address and undefined-behaviour sanitizers, then the whole suite with ctest. The
# tests are built whatever an earlier configuration chose (scripts/start.sh configures build/ without
# them), and a run that finds no test fails.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs="$(nproc)"

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVELTRASK_WERROR=ON -DVELTRASK_SANITIZE=ON \
    -DVELTRASK_BUILD_TESTS=ON
cmake --build build-asan -j"$jobs" --target veltrask_unit_tests
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 build-asan/bin/veltrask_unit_tests --gtest_brief=1 |
    tee build-asan/unit-tests.log
ran="$(sed -n 's/^\[==========\] \([0-9][0-9]*\) tests\{0,1\} from .* ran\..*/\1/p' build-asan/unit-tests.log)"
if [ -z "$ran" ] || [ "$ran" -eq 0 ]; then
    echo "test.sh: no unit test ran under the sanitizers" >&2
    exit 1
fi
echo "test.sh: $ran unit tests ran under the sanitizers"

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTRASK_WERROR=ON -DVELTRASK_BUILD_TESTS=ON
cmake --build build -j"$jobs"
cd build
ctest --output-on-failure --timeout 300 --no-tests=error

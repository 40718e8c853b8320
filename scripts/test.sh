#!/usr/bin/env bash
# Installs what is needed, builds everything with warnings as errors and runs every test: the unit tests
# once more under the address and undefined-behaviour sanitizers, then the whole suite with ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs="$(nproc)"

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVELTRASK_WERROR=ON -DVELTRASK_SANITIZE=ON
cmake --build build-asan -j"$jobs" --target veltrask_unit_tests
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 build-asan/bin/veltrask_unit_tests --gtest_brief=1

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTRASK_WERROR=ON
cmake --build build -j"$jobs"
cd build
ctest --output-on-failure --timeout 300

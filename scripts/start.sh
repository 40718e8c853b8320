#!/usr/bin/env bash
# Installs what is needed, builds the tool and starts it in the repository folder (where lang/ lives).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVELTRASK_BUILD_TESTS=OFF
cmake --build build -j"$(nproc)"
exec build/bin/veltrask --headless "$@"

#!/usr/bin/env bash
# Installs what is needed, builds the tool and its helper programs, and starts the tool. Where no game
# server has been configured yet (no settings store, or an empty "server" in it), it starts the demo
# instead: scripts/demo.sh, in a folder of its own under build/, against the game-server simulator.
# Otherwise the tool runs headless in the repository folder (where lang/ lives). The arguments go to the
# demo (for example --headless) or to the tool.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# Warnings stay warnings here, whatever an earlier scripts/test.sh left in build/ (its -Werror build is
# RelWithDebInfo; GCC 12's optimiser reports false string-overlap warnings at -O3).
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVELTRASK_BUILD_TESTS=OFF -DVELTRASK_WERROR=OFF
cmake --build build -j"$(nproc)"
if scripts/demo.sh --needed; then
  exec scripts/demo.sh --build build "$@"
fi
exec build/bin/veltrask-headless "$@"

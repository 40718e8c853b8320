#!/usr/bin/env bash
# Installs veltrask-headless in a clean Debian 12, removes it and purges it, with piuparts: it makes a
# minimal system of its own from Debian's archive (debootstrap) in a temporary folder, installs the package
# with its dependencies there, and fails when a maintainer script fails or when the purge leaves a file
# behind. Never in this machine's own system. Needs root (the chroot) and the archive.
#
# usage: scripts/piuparts.sh [PACKAGE.deb]   (default: build/packages/veltrask-headless_*.deb)
#
# The minimal system is kept in $VELTRASK_PIUPARTS_CACHE (default /var/cache/veltrask-piuparts) and made
# anew once it is a week old, so that a later run starts from it instead of from debootstrap.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" -ne 0 ]; then exec sudo "$0" "$@"; fi

deb=${1:-}
if [ -z "$deb" ]; then
  shopt -s nullglob
  found=(build/packages/veltrask-headless_*.deb)
  [ "${#found[@]}" -eq 1 ] || { echo "piuparts.sh: no single build/packages/veltrask-headless_*.deb (scripts/package.sh)" >&2; exit 1; }
  deb=${found[0]}
fi
command -v piuparts >/dev/null || { echo "piuparts.sh: piuparts is missing (scripts/install-deps.sh)" >&2; exit 1; }

cache=${VELTRASK_PIUPARTS_CACHE:-/var/cache/veltrask-piuparts}
base="$cache/bookworm.tar.gz"
mkdir -p "$cache"
from=(--save "$base")
if [ -n "$(find "$base" -mtime -7 2>/dev/null)" ]; then from=(--basetgz "$base"); fi

log=build/piuparts.log
mkdir -p build
rm -f "$log"
echo "piuparts.sh: $deb in a clean bookworm (${from[0]} $base); the log goes to $log"
if ! piuparts --no-upgrade-test --distribution bookworm "${from[@]}" --log-file "$log" "$deb" >/dev/null 2>&1; then
  tail -n 60 "$log" >&2
  echo "piuparts.sh: FAILED (the whole log: $log)" >&2
  exit 1
fi
tail -n 3 "$log"

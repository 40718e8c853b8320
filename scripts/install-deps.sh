#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing the tool need.
set -euo pipefail
packages=(
  build-essential cmake pkg-config clang-format
  ccache  # the compiler launcher of scripts/test.sh and scripts/fuzz.sh
  qt6-base-dev
  prometheus  # promtool, which the tests run on the metrics
  qt6-webengine-dev libgl1-mesa-dri
  xvfb xauth xdotool imagemagick fonts-dejavu-core fonts-liberation2
  openbox trayer  # a window manager and a tray host for the window tests of the tray
  desktop-file-utils
  libgtest-dev libgmock-dev googletest
  nlohmann-json3-dev libcpp-httplib-dev libcurl4-openssl-dev
  libsodium-dev  # the console's password hashes (Argon2id) and session tokens
  libsqlite3-dev sqlite3  # the player registry's embedded database (the sqlite3 shell for tests and backups)
  liboath-dev libqrencode-dev  # the console's second factor (TOTP) and its enrolment QR code
  postgresql libpq-dev  # the registry's second engine, and the real server its tests start
  nginx  # the console's test behind a TLS reverse proxy
  chromium chromium-driver python3-selenium  # the console's pages in a real browser
  python3 python3-pyftpdlib python3-openssl python3-cryptography ca-certificates
  clang libclang-rt-14-dev llvm  # the fuzz targets: clang, libFuzzer's runtime, llvm-symbolizer
  dpkg-dev lintian piuparts  # the Debian packages: dpkg-shlibdeps, their checks, a clean system to install them in
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

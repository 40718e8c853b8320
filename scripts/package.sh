#!/usr/bin/env bash
# Builds the Debian packages from scratch: veltrask-headless (the headless tool, its helper programs, the
# systemd units and the system user) and veltrask (the windowed tool), as build/packages/NAME_VERSION_ARCH.deb.
#
# usage: scripts/package.sh [--headless-only]
#   --headless-only  only veltrask-headless (a build without windows: no Qt Widgets, no web engine needed)
#
# The programs are built in build/package-tree/ (made anew each time) with the prefix /usr, Debian's
# hardening flags (dpkg-buildflags) and warnings as errors; CPack stages them, strips them, takes their
# dependencies from dpkg-shlibdeps and adds the maintainer scripts of dist/debian/. The modes in the packages
# do not depend on the caller's umask. ccache is the compiler launcher where it is installed, as in
# scripts/test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
umask 022

windows=ON
case "${1:-}" in
  "") ;;
  --headless-only) windows=OFF ;;
  *) echo "package.sh: unknown option $1 (see the head of scripts/package.sh)" >&2; exit 2 ;;
esac

for program in cmake cpack dpkg-shlibdeps dpkg-buildflags dpkg-parsechangelog; do
  command -v "$program" >/dev/null || { echo "package.sh: $program is missing (scripts/install-deps.sh)" >&2; exit 1; }
done

# The changelog's newest entry is the version being packaged.
version=$(sed -nE 's/^project\(Veltrask .*VERSION ([0-9.]+)\)$/\1/p' CMakeLists.txt)
logged=$(dpkg-parsechangelog -l dist/debian/changelog -S Version)
if [ "$version" != "$logged" ]; then
  echo "package.sh: the project's version is $version, dist/debian/changelog's newest entry $logged" >&2
  exit 1
fi

tree=build/package-tree
out=build/packages
rm -rf "$tree" "$out"

launcher=(-DCMAKE_C_COMPILER_LAUNCHER= -DCMAKE_CXX_COMPILER_LAUNCHER=)
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(pwd)}"
  export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
fi
# Debian's flags, hardening included, without the prefix map that names this folder (it would keep the
# compiler cache from sharing objects between clones; the debugging information is stripped anyway).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS | sed -E 's/-f[a-z]+-prefix-map=[^ ]*//g') $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
export CXXFLAGS LDFLAGS

dirmode="OWNER_READ;OWNER_WRITE;OWNER_EXECUTE;GROUP_READ;GROUP_EXECUTE;WORLD_READ;WORLD_EXECUTE"
cmake -S . -B "$tree" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
    -DVELTRASK_SYSTEMD_UNITDIR=/lib/systemd/system -DVELTRASK_WINDOWS="$windows" -DVELTRASK_BUILD_TESTS=OFF \
    -DVELTRASK_WERROR=ON -DCMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS="$dirmode" "${launcher[@]}"
cmake --build "$tree" -j"$(nproc)"
(cd "$tree" && cpack -G DEB -B "$(pwd)/../packages")
rm -rf "$out/_CPack_Packages"
ls -1 "$out"/*.deb

#!/usr/bin/env bash
# The Debian packages as scripts/package.sh makes them, under the strictest umask: lintian finds no error in
# either; the daemon package veltrask-headless depends on no desktop library (Qt Widgets, Qt GUI, the web
# engine), holds the units, the sysusers.d entry and the language files with the usual modes and nothing
# under /usr/local, and its unit starts /usr/bin/veltrask-headless; the windowed package needs the daemon
# package of its own version.
#
# usage: tests/package/package_test.sh SOURCE_DIR [--headless-only]
set -uo pipefail
source_dir=$1
shift
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

cd "$source_dir" || exit 1
if ! (umask 077 && scripts/package.sh "$@"); then
  echo "FAIL: scripts/package.sh failed" >&2
  exit 1
fi
version=$(dpkg-parsechangelog -l dist/debian/changelog -S Version)
arch=$(dpkg --print-architecture)
daemon=build/packages/veltrask-headless_${version}_${arch}.deb
windowed=build/packages/veltrask_${version}_${arch}.deb
[ -f "$daemon" ] || { echo "FAIL: no $daemon" >&2; ls build/packages >&2; exit 1; }
debs=("$daemon")
if [ "${1:-}" != "--headless-only" ]; then
  [ -f "$windowed" ] || fail "no $windowed"
  debs+=("$windowed")
fi
made=$(find build/packages -name '*.deb' | sort | tr '\n' ' ')
[ "$made" = "$(printf '%s\n' "${debs[@]}" | sort | tr '\n' ' ')" ] || fail "the packages made are $made"

# lintian: no error in either package (its warnings are listed in the README's packaging section).
for deb in "${debs[@]}"; do
  report=$(lintian --fail-on error --no-tag-display-limit "$deb" 2>&1)
  status=$?
  echo "lintian $deb:"
  echo "$report"
  [ "$status" -eq 0 ] || fail "lintian found errors in $deb"
  grep -q '^E: ' <<<"$report" && fail "lintian reports E: for $deb"
done

# Depends: what dpkg-shlibdeps found for the programs, and no desktop library in the daemon package. The
# windowed package's own dependencies show that the check would see them.
depends=$(dpkg-deb -f "$daemon" Depends)
echo "veltrask-headless Depends: $depends"
for library in libqt6core6 libqt6network6 libcurl4 libsqlite3-0 passwd; do
  grep -qE "(^|, )$library( |,|$)" <<<"$depends" || fail "veltrask-headless does not depend on $library"
done
# The console's second factor: liboath for its codes, libqrencode for the enrolment's QR code; libpq for the
# registry on PostgreSQL.
for library in liboath0 libqrencode4 libpq5; do
  grep -qE "(^|, )$library( |,|$)" <<<"$depends" || fail "veltrask-headless does not depend on $library"
done
for desktop in libqt6widgets6 libqt6gui6 libqt6webengine libqt6webenginecore6 libqt6webenginewidgets6 libgl; do
  grep -q "$desktop" <<<"$depends" && fail "veltrask-headless depends on $desktop"
done
# The console and the status endpoint share the tool's own HTTP layer: no HTTP server library either.
grep -q "libqt6httpserver" <<<"$depends" && fail "veltrask-headless depends on Qt's HTTP server module"
if [ -f "$windowed" ]; then
  needs=$(dpkg-deb -f "$windowed" Depends)
  echo "veltrask Depends: $needs"
  grep -qF "veltrask-headless (= $version)" <<<"$needs" || fail "veltrask does not need veltrask-headless (= $version)"
  for library in libqt6widgets6 libqt6webenginewidgets6; do
    grep -q "$library" <<<"$needs" || fail "the windowed package's Depends lacks $library: the check cannot see it"
  done
fi

# The daemon package's files, their modes and owners.
listing=$(dpkg-deb -c "$daemon")
for file in ./usr/bin/veltrask-headless ./usr/bin/veltrask-ftp ./usr/bin/veltrask-web ./usr/bin/veltrask-sim \
    ./lib/systemd/system/veltrask@.service ./lib/systemd/system/veltrask-web.service \
    ./usr/lib/sysusers.d/veltrask.conf ./usr/share/veltrask/lang/EN.TXT ./usr/share/veltrask/lang/FR.TXT \
    ./usr/share/veltrask/scenarios/demo.json ./usr/share/doc/veltrask-headless/copyright \
    ./usr/share/doc/veltrask-headless/changelog.gz; do
  grep -qE " $file\$" <<<"$listing" || fail "veltrask-headless lacks $file"
done
grep -q ' \./usr/local' <<<"$listing" && fail "veltrask-headless installs under /usr/local"
grep -qE ' \./usr/bin/veltrask$' <<<"$listing" && fail "veltrask-headless holds the windowed tool"
while read -r mode owner _ _ _ path _; do
  case "$mode" in
    d*) want=drwxr-xr-x ;;
    -*) case "$path" in ./usr/bin/*) want=-rwxr-xr-x ;; *) want=-rw-r--r-- ;; esac ;;
    *) want=$mode ;;
  esac
  [ "$mode" = "$want" ] || fail "$path has mode $mode, not $want"
  [ "$owner" = "root/root" ] || fail "$path belongs to $owner"
done <<<"$listing"

# The unit as installed: the installed program, never the staging folder; no web service pulled in.
contents=$(mktemp -d)
trap 'rm -rf "$contents"' EXIT
dpkg-deb -x "$daemon" "$contents"
unit="$contents/lib/systemd/system/veltrask@.service"
grep -qx 'ExecStart=/usr/bin/veltrask-headless' "$unit" || fail "the unit's ExecStart: $(grep ExecStart "$unit")"
grep -qx 'ExecReload=/bin/kill -HUP $MAINPID' "$unit" || fail "the unit has no ExecReload"
grep -qx 'Wants=network-online.target' "$unit" || fail "the unit pulls in: $(grep '^Wants=' "$unit")"
if grep -rlE "_CPack_Packages|package-tree|$(pwd)" "$contents"; then fail "files name the build"; fi

if [ "$failures" -gt 0 ]; then
  echo "$failures checks failed" >&2
  exit 1
fi
echo "the packages pass"

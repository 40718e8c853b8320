#!/usr/bin/env bash
# Retakes the README's screenshots from the real program under Xvfb: the tool with lang/EN.TXT connects at
# start-up to the game-server simulator, fills its panel, warns a player in a tank and shows the reference
# web service's advert page. Writes docs/main-window.png and docs/settings-window.png.
# Usage: scripts/screenshots.sh [--no-build]   (build folder: $BUILD_DIR, default build)
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
build=${BUILD_DIR:-build}

if [ "${1:-}" = "--inside-xvfb" ]; then
  # Second half, run by xvfb-run: the tool's windows on the virtual screen.
  tmp=$2
  cd "$tmp/work"
  XDG_CONFIG_HOME="$tmp/config" QTWEBENGINE_CHROMIUM_FLAGS=--no-sandbox \
    "$repo/$build/bin/veltrask" >"$tmp/tool.out" 2>&1 &
  tool=$!
  trap 'kill "$tool" 2>/dev/null || true' EXIT
  wait_for() {  # wait_for DESCRIPTION COMMAND...: until the command succeeds, at most 60 s
    local what=$1
    shift
    for _ in $(seq 1 300); do
      if "$@" >/dev/null 2>&1; then return 0; fi
      sleep 0.2
    done
    echo "screenshots: timed out waiting for $what" >&2
    exit 1
  }
  shot() {  # shot WINDOW FILE: the window's area of the screen
    eval "$(xdotool getwindowgeometry --shell "$1")"
    import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$2"
  }
  wait_for "the main window" xdotool search --onlyvisible --name '^Veltrask BF2142$'
  main=$(xdotool search --onlyvisible --name '^Veltrask BF2142$' | head -n 1)
  wait_for "the warning to the player in the tank" grep -q 'sendplayerchat 3' "$tmp/sim.log"
  wait_for "the advert page request" grep -q '/pub.html' "$tmp/web.log"
  sleep 2  # the web view paints the page after its request; give it time before the picture
  shot "$main" "$repo/docs/main-window.png"

  # Options, then its first item (Settings).
  xdotool mousemove --window "$main" 60 10 click 1
  sleep 0.5
  xdotool key Down Return
  wait_for "the settings window" xdotool search --onlyvisible --name '^Settings$'
  settings=$(xdotool search --onlyvisible --name '^Settings$' | head -n 1)
  sleep 1
  shot "$settings" "$repo/docs/settings-window.png"
  exit 0
fi

if [ "${1:-}" != "--no-build" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j"$(nproc)" --target veltrask veltrask-sim veltrask-web
fi

tmp=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT

port_of() {  # port_of FILE: the port of the "listening on PORT" line, once it is there
  for _ in $(seq 1 100); do
    if grep -q '^listening on ' "$1" 2>/dev/null; then
      sed -n 's/^listening on //p' "$1" | head -n 1
      return 0
    fi
    sleep 0.1
  done
  echo "screenshots: no 'listening on' line in $1" >&2
  exit 1
}

cat >"$tmp/scenario.json" <<'JSON'
{
  "password": "secret",
  "server": {"name": "Veltrask Practice", "game_mode": "gpm_cq", "22": 64},
  "players": [
    {"id": 0, "name": "Kestrel", "team": 1, "commander": true},
    {"id": 3, "name": "Tanker", "team": 1, "vehicle": "as_tank", "vehicle_type": 0},
    {"id": 5, "name": "Walker", "team": 2}
  ]
}
JSON
"$build/bin/veltrask-sim" --port 0 --scenario "$tmp/scenario.json" --log "$tmp/sim.log" >"$tmp/sim.out" &
pids+=($!)
"$build/bin/veltrask-web" --port 0 --log "$tmp/web.log" --ping-reply ONLINE >"$tmp/web.out" &
pids+=($!)
sim_port=$(port_of "$tmp/sim.out")
web_port=$(port_of "$tmp/web.out")

mkdir -p "$tmp/work/lang" "$tmp/config/Veltrask" docs
cp lang/EN.TXT "$tmp/work/lang/"
printf '[service]\nsite=http://127.0.0.1:%s\n' "$web_port" >"$tmp/config/Veltrask/deployment.ini"
# Every one of the 64 settings: connect at start-up, tanks forbidden in conquest, warn without kicking.
python3 - "$tmp/config/Veltrask/Fenmark.json" "$sim_port" <<'PY'
import json, sys
texts = ["server", "port", "rcon", "annonce", "port_distant", "pwd_distant"]
categories = ["jeep", "tourelle", "nacelle", "tank", "hcombat", "htransport", "Meca", "transporteur",
              "commandant", "titan"]
flags = ["autokick", "activate", "conquest", "ti", "coop", "la", "solo", "auto"]
flags += [p + c for p in ["", "t_", "c_", "l_", "s_"] for c in categories]
values = {name: "" for name in texts}
values.update({name: 0 for name in flags})
values.update(server="127.0.0.1", port=sys.argv[2], rcon="secret", annonce="No tanks in conquest, please",
              port_distant="4712", pwd_distant="remote", auto=1, conquest=1, tank=1, titan=1, t_titan=1)
with open(sys.argv[1], "w") as f:
    json.dump(values, f, indent=2)
PY
chmod 600 "$tmp/config/Veltrask/Fenmark.json"

xvfb-run -a -s "-screen 0 1024x768x24" "$0" --inside-xvfb "$tmp"
echo "written: docs/main-window.png docs/settings-window.png"

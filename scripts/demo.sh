#!/usr/bin/env bash
# The demo of Veltrask BF2142, on this machine alone: the game-server simulator plays a round in which
# players take forbidden vehicles, a commander is forbidden and the round ends; the reference web service
# answers the tool; and the tool (its windows when a display exists, --headless otherwise) enforces a
# sample policy on the simulator. Everything lives in a folder of its own with a configuration of its own:
# the operator's settings are never written, and nothing but 127.0.0.1 is contacted.
#
# usage: scripts/demo.sh [--headless] [--build DIR] [--folder DIR] [--scenario FILE] [--settings FILE]
#        scripts/demo.sh --needed
#
#   --headless       the tool without windows, even where a display exists
#   --build DIR      where the programs were built (default $BUILD_DIR, else build)
#   --folder DIR     the demo's folder (default DIR/demo of the build folder); emptied at the start, so it
#                    must be empty, missing, or a folder of an earlier demo
#   --scenario FILE  the round the simulator plays (default tools/veltrask-sim/scenarios/demo.json)
#   --settings FILE  rehearse the policy of a settings store (a Fenmark.json): the demo copies it, points the
#                    copy at the simulator, clears autokick (warnings only) and activate (no remote
#                    administration); FILE itself is only read
#   --needed         exit 0 when no game server has been configured yet (the settings store is missing or its
#                    "server" is empty), 1 otherwise; starts nothing
#
# SIGINT (Ctrl-C) or SIGTERM ends the demo and every program it started; it then exits with 0.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
say() { printf 'demo: %s\n' "$*"; }
fail() {
  printf 'demo: %s\n' "$*" >&2
  exit 2
}

config_home=${XDG_CONFIG_HOME:-}
[ -n "$config_home" ] || config_home="${HOME:-.}/.config"
real_store="$config_home/Veltrask/Fenmark.json"

headless=0
build=${BUILD_DIR:-build}
folder=
scenario="$repo/tools/veltrask-sim/scenarios/demo.json"
settings=
while [ $# -gt 0 ]; do
  case "$1" in
    --needed)
      # A store the tool cannot read as settings is not the demo's business: the tool reports it.
      exec python3 - "$real_store" <<'PY'
import json, sys
try:
    with open(sys.argv[1], encoding="utf-8") as f:
        store = json.load(f)
except FileNotFoundError:
    sys.exit(0)
except (OSError, ValueError):
    sys.exit(1)
sys.exit(0 if isinstance(store, dict) and store.get("server", "") == "" else 1)
PY
      ;;
    --headless) headless=1 ;;
    --build | --folder | --scenario | --settings)
      [ $# -ge 2 ] || fail "$1 needs a value"
      case "$1" in
        --build) build=$2 ;;
        --folder) folder=$2 ;;
        --scenario) scenario=$2 ;;
        --settings) settings=$2 ;;
      esac
      shift
      ;;
    *) fail "unknown option: $1 (see the head of scripts/demo.sh)" ;;
  esac
  shift
done

# Paths given relative to where the demo was started, or (the build folder) to the repository.
case "$build" in /*) ;; *) build="$repo/$build" ;; esac
[ -n "$folder" ] || folder="$build/demo"
folder=$(realpath -m "$folder")
scenario=$(realpath -m "$scenario")
[ -z "$settings" ] || settings=$(realpath -m "$settings")
bin="$build/bin"
for program in veltrask-headless veltrask-sim veltrask-web veltrask-ftp; do
  [ -x "$bin/$program" ] || fail "$bin/$program is missing: build first (scripts/start.sh does)"
done
[ -f "$scenario" ] || fail "no scenario file $scenario"
[ -z "$settings" ] || [ -f "$settings" ] || fail "no settings file $settings"

# The demo's folder: a fresh one each time, never a folder that holds anything else.
if [ -e "$folder" ]; then
  [ -d "$folder" ] || fail "$folder is not a folder"
  if [ -n "$(ls -A "$folder")" ] && [ ! -e "$folder/.veltrask-demo" ]; then
    fail "$folder holds files of its own; choose another folder with --folder"
  fi
  find "$folder" -mindepth 1 -delete
fi
mkdir -p "$folder"
chmod 700 "$folder"
: >"$folder/.veltrask-demo"
mkdir -p "$folder/work/lang" "$folder/config/Veltrask"
chmod 700 "$folder/config" "$folder/config/Veltrask"
cp "$repo"/lang/*.TXT "$folder/work/lang/"
cp "$scenario" "$folder/scenario.json"

sim_pid=
web_pid=
tool_pid=
# Ends the programs the demo started: the tool first (it leaves the game server cleanly), then the
# simulator and the web service; a program still there after 10 s is killed.
stop_programs() {
  local group
  for group in "$tool_pid" "$sim_pid $web_pid"; do
    local pids=() alive=() p
    for p in $group; do
      if kill -0 "$p" 2>/dev/null; then pids+=("$p"); fi
    done
    [ "${#pids[@]}" -gt 0 ] || continue
    kill -TERM "${pids[@]}" 2>/dev/null || true
    for _ in $(seq 1 100); do
      alive=()
      for p in "${pids[@]}"; do
        if kill -0 "$p" 2>/dev/null; then alive+=("$p"); fi
      done
      [ "${#alive[@]}" -gt 0 ] || break
      sleep 0.1
    done
    if [ "${#alive[@]}" -gt 0 ]; then kill -KILL "${alive[@]}" 2>/dev/null || true; fi
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  done
  tool_pid= sim_pid= web_pid=
}
trap stop_programs EXIT
on_signal() {
  say "stopping"
  stop_programs
  say "stopped; its files stay in $folder"
  exit 0
}
trap on_signal INT TERM

# port_of FILE PID: the port of the program's "listening on PORT" line, once it is there.
port_of() {
  for _ in $(seq 1 200); do
    if grep -q '^listening on ' "$1" 2>/dev/null; then
      sed -n 's/^listening on //p' "$1" | head -n 1
      return 0
    fi
    if ! kill -0 "$2" 2>/dev/null; then break; fi
    sleep 0.05
  done
  printf 'demo: %s did not start:\n' "$(basename "$1" .out)" >&2
  cat "$1" >&2
  exit 1
}

"$bin/veltrask-sim" --host 127.0.0.1 --port 0 --scenario "$folder/scenario.json" --log "$folder/sim.log" \
  >"$folder/sim.out" 2>&1 &
sim_pid=$!
# The webhook's secret, fresh for each demo: the web service checks the signature of every post with it.
# It stays off every command line (other users of the machine see those): a file only its owner reads.
(umask 077 && od -An -N16 -tx1 /dev/urandom | tr -d ' \n' >"$folder/webhook.secret")
"$bin/veltrask-web" --host 127.0.0.1 --port 0 --log "$folder/web.log" \
  --notifications "$folder/notifications.log" --webhook-secret-file "$folder/webhook.secret" >"$folder/web.out" 2>&1 &
web_pid=$!
sim_port=$(port_of "$folder/sim.out" "$sim_pid")
web_port=$(port_of "$folder/web.out" "$web_pid")
site="http://127.0.0.1:$web_port"

# The tool's configuration: the 64 settings pointing at the simulator, and the web service's site. No FTP
# account: the tool keeps the stats file, skips the upload and its notification, and says so once.
python3 - "$folder/scenario.json" "$sim_port" "$folder/config/Veltrask/Fenmark.json" "$settings" \
  "$site/webhook" "$folder/webhook.secret" <<'PY'
import json, os, sys
scenario_file, sim_port, out_file, settings_file, webhook_url, secret_file = sys.argv[1:7]
with open(secret_file) as f:
    webhook_secret = f.read().strip()
texts = ["server", "port", "rcon", "annonce", "port_distant", "pwd_distant"]
categories = ["jeep", "tourelle", "nacelle", "tank", "hcombat", "htransport", "Meca", "transporteur",
              "commandant", "titan"]
flags = ["autokick", "activate", "conquest", "ti", "coop", "la", "solo", "auto"]
flags += [prefix + c for prefix in ["", "t_", "c_", "l_", "s_"] for c in categories]
values = {name: "" for name in texts}
values.update({name: 0 for name in flags})
if settings_file:
    with open(settings_file, encoding="utf-8") as f:
        own = json.load(f)
    if not isinstance(own, dict):
        sys.exit("demo: " + settings_file + " does not hold one JSON object")
    values.update({name: value for name, value in own.items() if name in values})
    values.update(autokick=0, activate=0)
else:
    # The sample policy: in conquest, no tank and no commander; warn, then kick.
    values.update(annonce="Demo policy: no tanks and no commander in conquest", conquest=1, tank=1,
                  commandant=1, autokick=1)
    # The webhook tells the web service what the tool does, signed with the demo's secret.
    values.update(webhook_url=webhook_url, webhook_secret=webhook_secret, webhook_format="json")
with open(scenario_file, encoding="utf-8") as f:
    password = json.load(f)["password"]
values.update(server="127.0.0.1", port=sim_port, rcon=password, auto=1)
fd = os.open(out_file, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
with os.fdopen(fd, "w", encoding="utf-8") as f:
    json.dump(values, f, indent=2)
PY
(umask 077 && printf '[service]\nsite=%s\n' "$site" >"$folder/config/Veltrask/deployment.ini")

# The health and metrics endpoint on a port that was free a moment ago.
status_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
# The session is captured (for --replay), journaled and its players remembered in the demo's own folder.
record_args=(--capture "$folder/session.capture" --journal "$folder/journal.jsonl" --registry "$folder/registry.sqlite"
  --status-listen "127.0.0.1:$status_port")
tool_args=("${record_args[@]}")
# The browser console, with a fresh admin account for this demo: its password is drawn here, handed to the
# tool on standard input (never on a command line), kept only as a hash, and shown once below.
console_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
console_password=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
printf '%s\n' "$console_password" | XDG_CONFIG_HOME="$folder/config" "$bin/veltrask-headless" \
  --console-user demo --role admin >/dev/null || fail "the console's demo account could not be made"
tool_args+=(--console-listen "127.0.0.1:$console_port")
# The windows where there is a display and a windowed tool (a build with -DVELTRASK_WINDOWS=OFF has none).
program=veltrask-headless
windowed=0
front="headless: its lines follow"
if [ "$headless" -eq 0 ] && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x "$bin/veltrask" ]; then
  program=veltrask
  windowed=1
  front="with its windows"
  # The advert pane's Chromium refuses to run as root with its sandbox.
  if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_CHROMIUM_FLAGS=--no-sandbox; fi
fi
(
  cd "$folder/work"
  export XDG_CONFIG_HOME="$folder/config"
  exec "$bin/$program" "${tool_args[@]}" 2>"$folder/veltrask.err"
) &
tool_pid=$!

say "Veltrask BF2142 demo in $folder (a configuration of its own; $real_store is not touched)"
say "game-server simulator on 127.0.0.1:$sim_port playing $scenario"
say "web service on $site; round notifications: $site/notifications.html"
if [ -n "$settings" ]; then
  say "policy: the one of $settings, rehearsed with warnings only (autokick and activate cleared in the copy)"
else
  say "policy: in conquest no tanks and no commander; a player breaking it is warned, then kicked"
fi
say "browser console: http://127.0.0.1:$console_port/ (account demo, password $console_password; shown this once,"
say "  the tool keeps only its hash)"
say "health: http://127.0.0.1:$status_port/healthz; Prometheus metrics: http://127.0.0.1:$status_port/metrics"
if [ -z "$settings" ]; then
  say "webhook: the tool posts its warnings and kicks to $site/webhook, signed; the web service checks each"
  say "  signature and lists the events on $site/notifications.html"
fi
say "the tool runs $front; Ctrl-C ends the demo"
say "journal: $folder/journal.jsonl; capture of the session: $folder/session.capture; replay it with another policy:"
say "  $bin/veltrask-headless --replay $folder/session.capture --settings OTHER-Fenmark.json"
say "to leave the demo, give the tool a real game server: its address, RCON port and password as \"server\","
say "  \"port\" and \"rcon\" in $real_store (\"auto\": 1 connects at start-up), through the Settings window"
say "  (Options > Settings, then Save) of build/bin/veltrask started in the repository folder, or by copying"
say "  $folder/config/Veltrask/Fenmark.json there (mode 0600) and editing it; scripts/start.sh then runs the tool"

# Tells what reaches the game server and what the round end leaves, until a program ends or a signal comes.
sim_lines=0
stats_seen=" "
notifications=0
webhook_events=0
while :; do
  if [ -f "$folder/sim.log" ]; then
    total=$(wc -l <"$folder/sim.log")
    if [ "$total" -gt "$sim_lines" ]; then
      while IFS= read -r line; do
        case "$line" in
          *"login accepted") say "the tool logged in to the game server" ;;
          *" recv "*"sendplayerchat "*)
            id=${line#* sendplayerchat }
            say "the game server got a warning for player ${id%% *}"
            ;;
          *"] player "*" kicked")
            id=${line##*] player }
            say "the game server kicked player ${id% kicked}"
            ;;
        esac
      done < <(sed -n "$((sim_lines + 1)),${total}p" "$folder/sim.log")
      sim_lines=$total
    fi
  fi
  for file in "$folder"/work/stats-*.txt; do
    [ -f "$file" ] || continue
    case "$stats_seen" in *" $file "*) continue ;; esac
    stats_seen="$stats_seen$file "
    say "the round is over: stats file $file ($(grep -c . "$file") lines); the demo has no FTP account, so its upload and the web service's notification are skipped"
  done
  if [ -f "$folder/notifications.log" ]; then
    count=$(wc -l <"$folder/notifications.log")
    if [ "$count" -gt "$notifications" ]; then
      notifications=$count
      say "round notification received: $site/notifications.html lists it"
    fi
  fi
  if [ -f "$folder/web.log" ]; then
    count=$(grep -c '^WEBHOOK ' "$folder/web.log" || true)
    if [ "$count" -gt "$webhook_events" ]; then
      say "webhook: the web service took $((count - webhook_events)) more signed event(s), $count in all: $site/notifications.html lists them"
      webhook_events=$count
    fi
  fi
  for name in tool sim web; do
    pid_var="${name}_pid"
    pid=${!pid_var}
    if kill -0 "$pid" 2>/dev/null; then continue; fi
    status=0
    wait "$pid" || status=$?
    printf -v "$pid_var" '%s' ""
    if [ "$name" = tool ] && [ "$status" -eq 0 ] && [ "$windowed" -eq 1 ]; then
      say "the tool's window was closed; the demo ends"
      stop_programs
      exit 0
    fi
    say "$name ended unexpectedly (exit status $status); its output:" >&2
    case "$name" in
      tool) tail -n 20 "$folder/veltrask.err" >&2 || true ;;
      *) tail -n 20 "$folder/$name.out" >&2 || true ;;
    esac
    exit 1
  done
  sleep 0.5
done

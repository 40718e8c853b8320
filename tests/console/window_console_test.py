#!/usr/bin/python3
"""The browser console of the windowed veltrask (on Qt's offscreen platform), with the simulator: the same
option as the headless tool serves the same console, on the same live state: an admin sees the players and
kicks one (the simulator's log has it), a viewer gets 403; a non-loopback address is refused with exit 2 and
the reason before any window opens.

usage: window_console_test.py BIN_DIR
"""
import os
import subprocess
import sys

from tool_console_test import Session
from tool_rig import ToolRig, wait_for

ADMIN_PASSWORD = "admin password 42"
VIEWER_PASSWORD = "viewer password 42"


def main():
    failures = []

    def check(ok, what):
        print(("ok   " if ok else "FAIL ") + what, flush=True)
        if not ok:
            failures.append(what)

    bin_dir = sys.argv[1]
    r = subprocess.run([os.path.join(bin_dir, "veltrask"), "--console-listen", "0.0.0.0:8143"], capture_output=True,
                       text=True, timeout=60, env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
    check(r.returncode == 2 and "loopback" in r.stderr and "reverse proxy" in r.stderr,
          f"a non-loopback console address is refused ({r.returncode}: {r.stderr.strip()})")

    rig = None
    try:
        scenario = {"server": {"name": "Window Console", "game_mode": "gpm_cq"},
                    "players": [{"id": 2, "name": "Kestrel", "team": 1}, {"id": 6, "name": "Walker", "team": 2}]}
        rig = ToolRig(bin_dir, scenario, {"annonce": "Behave", "conquest": 1},
                      [("ada", "admin", ADMIN_PASSWORD), ("vic", "viewer", VIEWER_PASSWORD)], windowed=True)
        ada = Session(rig.port, "ada", ADMIN_PASSWORD)
        state = wait_for("two players", lambda: (lambda s: s if len(s["players"]) == 2 else None)(
            ada.get("/api/state")))
        check(state["server"]["name"] == "Window Console" and state["connection"]["phase"] == "monitoring",
              f"the windowed tool's live state ({state['server']['name']}, {state['connection']['phase']})")
        vic = Session(rig.port, "vic", VIEWER_PASSWORD)
        status, _, _ = vic.request("POST", "/api/players/6/kick", {"reason": ""})
        check(status == 403, f"the viewer's kick is refused ({status})")
        status, _, _ = ada.request("POST", "/api/players/6/kick", {"reason": ""})
        check(status == 200, f"the admin's kick ({status})")
        log = wait_for("the kick", lambda: (lambda t: t if "player 6 kicked" in t else None)(rig.sim_text()))
        check("kick  6 'Behave'" in log and log.count(" kicked") == 1,
              "the simulator got one kick, with the policy's text")
        logins = [r.get("by") for r in rig.journal_records() if r["event"] == "console_login"]
        check(logins == ["ada", "vic"], f"the logins are in the windowed tool's journal ({logins})")
    except Exception as e:  # noqa: BLE001 - reported as a failure with its reason
        check(False, f"{type(e).__name__}: {e}")
    finally:
        if rig:
            rig.stop(show_logs=bool(failures))
    print(f"{len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Two real veltrask-headless daemons on one registry file, each with its game-server simulator and its
console: a ban issued through the first's console sends the player away from the second's server (the
second notices the file's change at a player list), the second's console lists it, a lift through the
second's console ends it for both, and each change is journalled by the process that made it only.

usage: bans_shared_test.py BIN_DIR
"""
import os
import sys

from tool_console_test import Session
from tool_rig import Checks, ToolRig, wait_for

PASSWORD = "admin password 42"
ACCOUNTS = [("ada", "admin", PASSWORD)]
POLICY = {"annonce": "No tanks in conquest", "conquest": 1, "tank": 1}


def scenario(name, player, profile):
    return {"server": {"name": name, "game_mode": "gpm_cq"},
            "players": [{"id": 2, "name": player, "team": 1, "profile_id": profile}]}


def main():
    check = Checks()

    rigs = []
    try:
        first = ToolRig(sys.argv[1], scenario("First", "Kestrel", "1001"), POLICY, ACCOUNTS)
        rigs.append(first)
        shared = os.path.join(first.work, "state", "Veltrask", "registry.sqlite")
        wait_for("the first's registry file", lambda: os.path.exists(shared))
        second = ToolRig(sys.argv[1], scenario("Second", "Gorse", "2002"), POLICY, ACCOUNTS,
                         deployment=f"[registry]\nfile={shared}\n")
        rigs.append(second)
        one, two = Session(first.port, "ada", PASSWORD), Session(second.port, "ada", PASSWORD)
        wait_for("both players in the shared registry", lambda: (
            lambda s: s[0] == 200 and len(s[1]["players"]) == 2)(one.request("GET", "/api/players")))

        # Gorse plays on the second server only; the first's console bans him.
        status, ban, _ = one.request("POST", "/api/bans", {"profile": "2002", "minutes": None,
                                                           "reason": "aimbot"})
        check(status == 200 and ban["name"] == "Gorse", f"the first's console bans Gorse ({status} {ban})")
        kick = "kick  2 'Banned: aimbot'\\x0a"
        wait_for("the ban kick on the second's wire", lambda: kick in second.sim_text())
        check(kick not in first.sim_text(), "nothing went to the first's server")
        listed = two.get("/api/bans?active=1")["bans"]
        check([b["id"] for b in listed] == [ban["id"]], f"the second's console lists it ({listed})")

        # The second's console lifts it: over for both.
        status, lifted, _ = two.request("POST", f"/api/bans/{ban['id']}/lift")
        check(status == 200 and lifted["lifted_by"] == "ada", f"the second's console lifts it ({status})")
        check(one.get("/api/bans?active=1")["bans"] == [], "the first's console has it lifted")

        # Each change in the journal of the process that made it, and in no other.
        def events(rig):
            return [r["event"] for r in rig.journal_records() if r["event"].startswith("ban_")]
        wait_for("the lift in the second's journal", lambda: "ban_lifted" in events(second))
        check(events(first) == ["ban_added"], f"the first journalled the ban only ({events(first)})")
        check("ban_added" not in events(second) and "ban_kick" in events(second),
              f"the second journalled its kick and the lift, not the ban ({events(second)})")
    finally:
        for rig in reversed(rigs):
            rig.stop(show_logs=bool(check.failures))
    return check.result()


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""The player registry through the console's API of the real veltrask-headless, over TCP on loopback, with
the game-server simulator: the search (by name, by profile id, text that looks like SQL or a LIKE pattern
finds nothing and harms nothing), a player's record and 404 for one never seen, the roles of every row,
notes kept byte for byte and their length rule, the flags (a watch needs its reason, members left out
stay), the erasure (journalled without the name), the history, every change journalled with its account;
then a registry file that is not a database, and a registry switched off: 503 with the reason.

usage: players_api_test.py BIN_DIR
"""
import os
import sys
import urllib.parse

from tool_console_test import Session
from tool_rig import ToolRig, wait_for

PASSWORDS = {"ada": "admin password 42", "mo": "moderator password 42", "vic": "viewer password 42"}
ACCOUNTS = [("ada", "admin", PASSWORDS["ada"]), ("mo", "moderator", PASSWORDS["mo"]),
            ("vic", "viewer", PASSWORDS["vic"])]

SCENARIO = {
    "server": {"name": "Registry Test Server", "game_mode": "gpm_cq"},
    "players": [
        {"id": 0, "name": "Kestrel", "team": 1, "profile_id": "1001"},
        {"id": 3, "name": "J\u00f6rg <b>", "team": 2, "profile_id": "1002"},
        {"id": 5, "name": "Gorse", "team": 1, "profile_id": "1003", "vehicle": "as_tank", "vehicle_type": 0},
    ],
}
POLICY = {"annonce": "No tanks in conquest", "conquest": 1, "tank": 1}


def main():
    failures = []

    def check(ok, what):
        print(("ok   " if ok else "FAIL ") + what, flush=True)
        if not ok:
            failures.append(what)

    def search(session, q):
        return session.request("GET", "/api/players?q=" + urllib.parse.quote(q, safe=""))

    rigs = []
    try:
        # The three tools start together and spend their first seconds logging in to their simulators side by
        # side: the one with its registry, one whose file is not a database, one with the registry switched off.
        rig = ToolRig(sys.argv[1], SCENARIO, POLICY, ACCOUNTS)
        rigs.append(rig)
        garbage = b"this is not a database at all\n" * 100
        unusable = []
        for what, kwargs, reason in [
                ("a file that is not a database", {"state_files": {"registry.sqlite": garbage}}, "not a database"),
                ("a registry switched off", {"deployment": "[registry]\nenabled=0\n"}, "enabled=0")]:
            rigs.append(ToolRig(sys.argv[1], SCENARIO, POLICY, ACCOUNTS, **kwargs))
            unusable.append((what, rigs[-1], "state_files" in kwargs, reason))
        ada, mo, vic = (Session(rig.port, u, PASSWORDS[u]) for u in ("ada", "mo", "vic"))

        # The registry commits within a second or so of the first list.
        found = wait_for("the three players in the registry", lambda: (
            lambda s: s if s[0] == 200 and len(s[1]["players"]) == 3 else None)(search(vic, "")))
        names = [p["name"] for p in found[1]["players"]]
        check(sorted(names) == ["Gorse", "J\u00f6rg <b>", "Kestrel"], f"an empty search lists everyone ({names})")
        wait_for("Gorse's warning in the registry",
                 lambda: vic.get("/api/players/1003")["offences"])

        # The search: by any part of a name without case, by profile id; hostile text finds nothing.
        for q, expected in [("kest", ["1001"]), ("J\u00d6RG", ["1002"]), ("<b>", ["1002"]), ("1003", ["1003"]),
                            ("' OR 1=1 --", []), ("\"; DROP TABLE players; --", []), ("%", []), ("_", []),
                            ("K%l", []), ("\\", []), ("Kestrel' --", [])]:
            status, body, headers = search(vic, q)
            got = [p["profile"] for p in body["players"]] if status == 200 else status
            check(got == expected and headers.get("Content-Type", "").startswith("application/json"),
                  f"search {q!r}: {got}")
        check([p["profile"] for p in search(vic, "e")[1]["players"]] != [], "a one-letter search still finds")
        status, body, _ = vic.request("GET", "/api/players?limit=1")
        check(status == 200 and len(body["players"]) == 1, "limit=1 gives one player")
        status, _, _ = vic.request("GET", "/api/players?limit=0")
        check(status == 400, f"limit=0 is refused ({status})")
        check(len(search(vic, "")[1]["players"]) == 3, "the tables are whole after the hostile searches")

        # A player's record.
        record = vic.get("/api/players/1003")
        check(record["profile"] == "1003" and record["names"][0]["name"] == "Gorse" and
              record["sessions"][0]["left"] is None and record["sessions"][0]["mode"] == "gpm_cq" and
              record["offences"][0]["action"] == "warn" and record["offences"][0]["by"] == "auto" and
              record["watch"] is None and record["trusted"] is False and record["notes"] == [],
              f"Gorse's record: open session, the warning by auto ({record['sessions']}, {record['offences']})")
        status, body, _ = vic.request("GET", "/api/players/1003?before=1970-01-02T00:00:00Z")
        check(status == 200 and body["sessions"] == [], "before= a time before his join: no session")
        status, _, _ = vic.request("GET", "/api/players/1003?before=yesterday")
        check(status == 400, f"before= not a time: 400 ({status})")
        for path in ["/api/players/999999", "/api/players/abc", "/api/players/1%27%20OR%201=1"]:
            status, body, _ = vic.request("GET", path)
            check(status == 404 and "error" in body, f"GET {path}: 404 ({status})")

        # Roles: viewers read, moderators write, admins delete; no session, no answer.
        status, note, _ = mo.request("POST", "/api/players/1001/notes", {"text": "first note"})
        check(status == 200 and note["by"] == "mo" and note["text"] == "first note", f"a moderator's note ({note})")
        anonymous = Session.__new__(Session)
        anonymous.port, anonymous.host = rig.port, f"127.0.0.1:{rig.port}"
        for who, session, method, path, body, expected in [
                ("nobody", anonymous, "GET", "/api/players?q=k", None, 401),
                ("nobody", anonymous, "GET", "/api/history", None, 401),
                ("viewer", vic, "POST", "/api/players/1001/notes", {"text": "x"}, 403),
                ("viewer", vic, "PUT", "/api/players/1001/flags", {"trusted": True}, 403),
                ("moderator", mo, "DELETE", f"/api/players/1001/notes/{note['id']}", None, 403),
                ("moderator", mo, "DELETE", "/api/players/1001", None, 403),
                ("viewer", vic, "DELETE", "/api/players/1001", None, 403),
                ("moderator", mo, "POST", "/api/players/999999/notes", {"text": "x"}, 404),
                ("moderator", mo, "PUT", "/api/players/999999/flags", {"trusted": True}, 404),
                ("admin", ada, "DELETE", "/api/players/1001/notes/999999", None, 404),
                ("admin", ada, "DELETE", "/api/players/999999", None, 404)]:
            status, _, _ = session.request(method, path, body, csrf=session is not anonymous)
            check(status == expected, f"{who} {method} {path}: {expected} ({status})")
        status, _, _ = mo.request("POST", "/api/players/1001/notes", {"text": "no token"}, csrf=False)
        check(status == 403, f"a note without the CSRF token: 403 ({status})")
        status, _, _ = ada.request("DELETE", f"/api/players/1001/notes/{note['id']}")
        check(status == 200 and vic.get("/api/players/1001")["notes"] == [], "the admin deletes the note")

        # Notes are kept and given back byte for byte, whatever they hold; the length rule counts characters.
        hostile = "<script>alert('x')</script> & \"quoted\" '); DROP TABLE notes; -- \u00e9\u20ac"
        for text, expected in [(hostile, 200), ("\u20ac" * 2000, 200), ("a" * 2001, 422), ("   ", 422),
                               (None, 422)]:
            status, body, _ = mo.request("POST", "/api/players/1002/notes", {} if text is None else {"text": text})
            ok = status == expected and (status != 422 or "text" in body["errors"])
            check(ok, f"a note of {len(text or '')} characters: {expected} ({status})")
        notes = vic.get("/api/players/1002")["notes"]
        check([n["text"] for n in notes] == [hostile, "\u20ac" * 2000], "the notes come back as they were written")

        # The flags: a watch needs its reason; members left out stay.
        for body, expected, member in [({"watch": True}, 422, "reason"), ({"watch": True, "reason": " "}, 422, "reason"),
                                       ({"watch": "yes"}, 422, "watch"), ({"colour": 1}, 422, "colour"),
                                       ({}, 422, "")]:
            status, answer, _ = mo.request("PUT", "/api/players/1003/flags", body)
            check(status == expected and member in answer.get("errors", {}), f"flags {body}: {expected} ({status} {answer})")
        status, flags, _ = mo.request("PUT", "/api/players/1003/flags", {"watch": True, "reason": "tank again"})
        check(status == 200 and flags["watch"]["reason"] == "tank again" and flags["watch"]["by"] == "mo" and
              flags["trusted"] is False, f"the watch set ({flags})")
        status, flags, _ = ada.request("PUT", "/api/players/1003/flags", {"trusted": True})
        check(status == 200 and flags["watch"] and flags["watch"]["reason"] == "tank again" and flags["trusted"],
              f"trusted set, the watch stays ({flags})")
        summary = next(p for p in search(vic, "Gorse")[1]["players"])
        check(summary["watch"] is True and summary["trusted"] is True and summary["warnings"] >= 1,
              f"the search shows the flags and the warnings ({summary})")

        # The live table carries each known player's record, and follows its changes.
        def live_record(profile):
            return next((p.get("record") for p in vic.get("/api/state")["players"] if p["profile"] == profile), None)
        gorse = wait_for("Gorse's record in the live state", lambda: (
            lambda r: r if r and r["trusted"] else None)(live_record("1003")))
        check(gorse == {"sessions": 1, "kicks": 0, "warnings": 1, "watch": True, "trusted": True, "notes": 0},
              f"Gorse's live record: his warning and flags ({gorse})")
        joerg = wait_for("Jörg's notes in the live state", lambda: (
            lambda r: r if r and r["notes"] == 2 else None)(live_record("1002")))
        check(joerg["watch"] is False and joerg["sessions"] == 1, f"Jörg's live record ({joerg})")

        # The history of the server page's chart.
        history = vic.get("/api/history?hours=24")
        buckets = history["buckets"]
        check(len(buckets) == 24 and buckets[-1]["players"] == 3 and sum(b["warnings"] for b in buckets) >= 1,
              f"24 hourly buckets, three players and the warning in the last ({buckets[-1]})")
        status, _, _ = vic.request("GET", "/api/history?hours=0")
        check(status == 400, f"hours=0 is refused ({status})")

        # The erasure: the player and everything about him; the journal keeps the profile, not the name.
        status, _, _ = ada.request("DELETE", "/api/players/1002")
        check(status == 200, f"the admin erases J\u00f6rg ({status})")
        status, _, _ = vic.request("GET", "/api/players/1002")
        check(status == 404 and search(vic, "J\u00f6rg")[1]["players"] == [], "he is gone from the registry")
        wait_for("his record gone from the live table", lambda: live_record("1002") is None)

        records = wait_for("the changes in the journal", lambda: (
            lambda r: r if any(x["event"] == "player_erased" for x in r) else None)(rig.journal_records()))
        changes = [(r["event"], r.get("by"), r.get("profile")) for r in records if r["event"].startswith("player_")]
        check(("player_note_added", "mo", "1001") in changes and ("player_note_deleted", "ada", "1001") in changes
              and ("player_flags_changed", "mo", "1003") in changes and
              ("player_flags_changed", "ada", "1003") in changes and ("player_erased", "ada", "1002") in changes,
              f"every change journalled with its account and profile ({changes})")
        erased = next(r for r in records if r["event"] == "player_erased")
        check("name" not in erased and "J\u00f6rg" not in str(erased), f"the erasure's record holds no name ({erased})")
        check(not any(r["event"].startswith("player_") and r.get("by") == "vic" for r in records),
              "nothing the viewer was refused is journalled")

        # A registry that cannot be used: every row answers 503 with the reason, the file stays as it was.
        for what, rig, damaged, reason in unusable:
            ada = Session(rig.port, "ada", PASSWORDS["ada"])
            # The enforcement goes on without the registry.
            wait_for("the warning", lambda: "No tanks in conquest" in rig.sim_text())
            wait_for("the file tried", lambda: reason in str(ada.request("GET", "/api/players")[1]))
            for method, path, body in [("GET", "/api/players?q=k", None), ("GET", "/api/players/1001", None),
                                       ("GET", "/api/history?hours=24", None),
                                       ("POST", "/api/players/1001/notes", {"text": "x"}),
                                       ("PUT", "/api/players/1001/flags", {"trusted": True}),
                                       ("DELETE", "/api/players/1001", None)]:
                status, answer, _ = ada.request(method, path, body)
                check(status == 503 and answer["error"].startswith("registry off: ") and reason in answer["error"],
                      f"{what}: {method} {path}: 503 ({status} {answer})")
            if damaged:
                with open(os.path.join(rig.work, "state", "Veltrask", "registry.sqlite"), "rb") as f:
                    check(f.read() == garbage, f"{what}: the file is byte for byte as it was")
    finally:
        for rig in rigs:
            rig.stop(show_logs=bool(failures))
    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())

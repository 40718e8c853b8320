#!/usr/bin/python3
"""The bans through the console's API of the real veltrask-headless, over TCP on loopback, with the
game-server simulator, one daemon for the whole file: who may issue and lift which ban (viewer, moderator,
admin; his own ban or another's), bad input refused with the member at fault and nothing stored, a ban
reaching the simulator's wire as the warning and kick within one poll, the list of bans (in force, all,
searched), the player's record showing his bans, and every change journalled with its account.

usage: bans_api_test.py BIN_DIR
"""
import sys
import urllib.parse

from tool_console_test import Session
from tool_rig import Checks, ToolRig, wait_for

PASSWORDS = {"ada": "admin password 42", "mo": "moderator password 42", "vic": "viewer password 42"}
ACCOUNTS = [("ada", "admin", PASSWORDS["ada"]), ("mo", "moderator", PASSWORDS["mo"]),
            ("vic", "viewer", PASSWORDS["vic"])]

SCENARIO = {
    "server": {"name": "Bans Test Server", "game_mode": "gpm_cq"},
    "players": [
        {"id": 0, "name": "Kestrel", "team": 1, "profile_id": "1001"},
        {"id": 3, "name": "J\u00f6rg", "team": 2, "profile_id": "1002"},
        {"id": 5, "name": "Gorse", "team": 1, "profile_id": "1003"},
        {"id": 7, "name": "Botty", "team": 2, "profile_id": "4004", "ai": True},
    ],
}
POLICY = {"annonce": "No tanks in conquest", "conquest": 1, "tank": 1}
BAN_MEMBERS = {"id", "profile", "name", "reason", "by", "since", "until", "lifted", "lifted_by", "key_hash"}


def main():
    check = Checks()

    rig = None
    try:
        rig = ToolRig(sys.argv[1], SCENARIO, POLICY, ACCOUNTS)
        ada, mo, vic = (Session(rig.port, u, PASSWORDS[u]) for u in ("ada", "mo", "vic"))
        for session, name in [(ada, "ada"), (mo, "mo"), (vic, "vic")]:
            session.user_name = name
        wait_for("the three players in the registry", lambda: (
            lambda s: s[0] == 200 and len(s[1]["players"]) == 3)(vic.request("GET", "/api/players")))

        def bans(query=""):
            status, body, _ = vic.request("GET", "/api/bans" + query)
            if status != 200:
                raise AssertionError(f"GET /api/bans{query}: {status} {body}")
            return body["bans"]

        # Bad input: the member at fault, nothing stored, nothing journalled. The AI player is the latest
        # list's bot.
        good = {"profile": "1002", "minutes": 60, "reason": "spawn camping", "key_hash": False}
        for change, member in [({"profile": "0"}, "profile"), ({"profile": "12a"}, "profile"),
                               ({"profile": ""}, "profile"), ({"profile": None}, "profile"),
                               ({"profile": "4004"}, "profile"), ({"minutes": 0}, "minutes"),
                               ({"minutes": -5}, "minutes"), ({"minutes": 5256001}, "minutes"),
                               ({"minutes": 10 ** 30}, "minutes"), ({"minutes": "60"}, "minutes"),
                               ({"minutes": 1.5}, "minutes"), ({"reason": ""}, "reason"),
                               ({"reason": "x" * 201}, "reason"), ({"reason": "tab\there"}, "reason"),
                               ({"reason": "next\u0085line"}, "reason"), ({"reason": 5}, "reason"),
                               ({"key_hash": "yes"}, "key_hash"), ({"colour": "red"}, "colour")]:
            body = dict(good, **change)
            status, answer, _ = ada.request("POST", "/api/bans", body)
            errors = answer.get("errors", {}) if isinstance(answer, dict) else {}
            check(status == 422 and member in errors, f"ban {change}: 422 naming {member} ({status} {answer})")
        for missing in ["profile", "minutes", "reason"]:
            body = {k: v for k, v in good.items() if k != missing}
            status, answer, _ = ada.request("POST", "/api/bans", body)
            check(status == 422 and missing in answer.get("errors", {}), f"a ban without {missing}: 422 ({status})")
        status, _, _ = ada.request("POST", "/api/bans", ["not", "an", "object"])
        check(status == 400, f"a body that is not an object: 400 ({status})")
        check(bans() == [], "nothing of the bad input was stored")

        # A moderator's ban of the listed Kestrel: in force before the answer, so the next list sends him
        # away; the sim log has the warning and the kick with the ban's text.
        log_before = len(rig.sim_text())
        status, kestrel, _ = mo.request("POST", "/api/bans", {"profile": "1001", "minutes": 60,
                                                              "reason": "spawn 'camping' #1", "key_hash": False})
        log_at_answer = len(rig.sim_text())
        check(status == 200 and set(kestrel) >= BAN_MEMBERS and kestrel["by"] == "mo" and
              kestrel["name"] == "Kestrel" and kestrel["until"] is not None and kestrel["lifted"] is None and
              kestrel["lifted_by"] is None and kestrel["key_hash"] is False,
              f"the moderator bans Kestrel for an hour ({status} {kestrel})")
        until = kestrel.get("until", "")  # 2027-01-01T23:04:05.678Z
        text = f"Banned until {until[:10]} {until[11:16]} UTC: spawn camping 1"
        kick = f"kick  0 '{text}'\\x0a"
        sim = wait_for("the ban kick on the wire", lambda: (lambda t: t if kick in t[log_before:] else None)(
            rig.sim_text()))
        after = sim[log_at_answer:sim.index(kick, log_before)]
        polls = after.count("recv \\x02bf2cc pl")
        check(polls <= 1, f"the kick went out at the first list after the answer ({polls} lists before it)")
        check(f"sendplayerchat 0 '\\xa73{text}'" in sim[log_before:], "the warning with the ban's text came first")

        # Roles and states: issue, lift his own or another's.
        status, joerg, _ = ada.request("POST", "/api/bans", {"profile": 1002, "minutes": None,
                                                             "reason": "aimbot", "key_hash": True})
        check(status == 200 and joerg["until"] is None and joerg["key_hash"] is True and joerg["by"] == "ada",
              f"the admin's permanent ban with the key hash ({status} {joerg})")
        status, gorse, _ = mo.request("POST", "/api/bans", {"profile": "1003", "minutes": 5, "reason": "teamkill"})
        check(status == 200 and gorse["by"] == "mo", f"the moderator bans Gorse, key_hash left out ({status})")
        status, stranger, _ = ada.request("POST", "/api/bans", {"profile": "5550001", "minutes": 1440,
                                                                "reason": "not here now"})
        check(status == 200 and stranger["name"] == "", f"a profile not on the server ({status} {stranger})")
        before = len(bans())
        for who, session, path, body, expected in [
                ("viewer issues", vic, "/api/bans", {"profile": "5550002", "minutes": 60, "reason": "x"}, 403),
                ("moderator, permanent", mo, "/api/bans", {"profile": "5550002", "minutes": None, "reason": "x"}, 422),
                ("moderator, over his 1440", mo, "/api/bans", {"profile": "5550002", "minutes": 1441, "reason": "x"},
                 422),
                ("moderator, already banned", mo, "/api/bans", {"profile": "1001", "minutes": 60, "reason": "x"}, 409),
                ("admin, already banned", ada, "/api/bans", {"profile": "1002", "minutes": None, "reason": "x"}, 409),
                ("viewer lifts", vic, f"/api/bans/{kestrel['id']}/lift", None, 403),
                ("moderator lifts the admin's", mo, f"/api/bans/{joerg['id']}/lift", None, 403),
                ("admin lifts an unknown ban", ada, "/api/bans/999999/lift", None, 404),
                ("admin lifts a ban not a number", ada, "/api/bans/abc/lift", None, 404),
                ("moderator lifts his own", mo, f"/api/bans/{kestrel['id']}/lift", None, 200),
                ("moderator lifts it again", mo, f"/api/bans/{kestrel['id']}/lift", None, 409),
                ("admin lifts the moderator's", ada, f"/api/bans/{gorse['id']}/lift", None, 200),
                ("admin lifts his own", ada, f"/api/bans/{stranger['id']}/lift", None, 200),
                ("admin lifts a lifted one", ada, f"/api/bans/{stranger['id']}/lift", None, 409)]:
            status, answer, _ = session.request("POST", path, body)
            check(status == expected, f"{who}: {expected} ({status} {answer})")
            if expected == 200:
                check(answer["lifted"] is not None and answer["lifted_by"] == session.user_name,
                      f"{who}: lifted by {session.user_name} ({answer})")
        status, _, _ = mo.request("POST", "/api/bans", {"profile": "5550003", "minutes": 5, "reason": "x"},
                                  csrf=False)
        check(status == 403, f"a ban without the CSRF token: 403 ({status})")
        check(len(bans()) == before, "no refused request stored a ban")

        # The lists: in force, all newest first, searched by name or profile id; hostile text finds nothing.
        active = [b["profile"] for b in bans("?active=1")]
        check(active == ["1002"], f"in force: only J\u00f6rg's ({active})")
        everything = [b["id"] for b in bans()]
        check(everything == sorted(everything, reverse=True) and len(everything) == 4,
              f"all four, newest first ({everything})")
        for q, expected in [("kest", ["1001"]), ("J\u00d6RG", ["1002"]), ("1003", ["1003"]),
                            ("' OR 1=1 --", []), ("%", []), ("_", [])]:
            got = [b["profile"] for b in bans("?q=" + urllib.parse.quote(q, safe=""))]
            check(got == expected, f"bans q={q!r}: {got}")
        status, _, _ = vic.request("GET", "/api/bans?active=yes")
        check(status == 400, f"active=yes: 400 ({status})")

        # The player's record: his bans newest first, and the ban kick among his offences.
        record = wait_for("Kestrel's ban kick in the registry", lambda: (
            lambda r: r if any(o["action"] == "ban_kick" for o in r["offences"]) else None)(
            vic.get("/api/players/1001")))
        check([b["id"] for b in record["bans"]] == [kestrel["id"]] and record["bans"][0]["lifted_by"] == "mo",
              f"Kestrel's record shows his lifted ban ({record['bans']})")

        # Journalled with the account that did it (the refused requests are not).
        records = wait_for("the bans in the journal", lambda: (
            lambda r: r if sum(x["event"] == "ban_lifted" for x in r) == 3 else None)(rig.journal_records()))
        done = sorted((r["event"], r.get("by"), r.get("profile")) for r in records
                      if r["event"] in ("ban_added", "ban_lifted"))
        check(done == sorted([("ban_added", "mo", "1001"), ("ban_added", "ada", "1002"), ("ban_added", "mo", "1003"),
                              ("ban_added", "ada", "5550001"), ("ban_lifted", "mo", "1001"),
                              ("ban_lifted", "ada", "1003"), ("ban_lifted", "ada", "5550001")]),
              f"every ban and lift journalled with its account ({done})")
        out = wait_for("the daemon's lines of the bans", lambda: (
            lambda t: t if t.count("bans: lifted ban ") == 3 else None)(open(rig.tool_out).read()))
        check(f"bans: banned 1001 (Kestrel) until {until[:10]} {until[11:16]} UTC: spawn 'camping' #1 "
              f"(ban {kestrel['id']}, by mo)" in out, "the daemon's line of the moderator's ban")
        rig.stop()
        rig = None
    finally:
        if rig:
            rig.stop(show_logs=bool(check.failures))
    return check.result()


if __name__ == "__main__":
    sys.exit(main())

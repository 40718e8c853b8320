#!/usr/bin/python3
"""The browser console of the real veltrask-headless, over its HTTP API on loopback, with the game-server
simulator and the reference web service: an admin logs in and sees the simulator's players in /api/state;
his kick reaches the simulator (its log has it) and is journalled with his name; the event stream carries
the journal's records as they are written; a policy change through PUT /api/policy is saved and the next
offender is warned; a refused change (422) changes nothing; disconnect and connect go through; a viewer
reads but gets 403 for an action.

usage: tool_console_test.py BIN_DIR
"""
import http.client
import json
import os
import socket
import sys
import time

from tool_rig import ToolRig, wait_for

ADMIN_PASSWORD = "admin password 42"
VIEWER_PASSWORD = "viewer password 42"


class Session:
    """One browser's session with the console: the cookie and the CSRF token of its login."""

    def __init__(self, port, user, password):
        self.port = port
        self.host = f"127.0.0.1:{port}"
        status, body, headers = self.request("POST", "/api/login", {"user": user, "password": password},
                                             csrf=False)
        if status != 200:
            raise AssertionError(f"login of {user}: {status} {body}")
        cookie = headers.get("Set-Cookie", "")
        self.cookie = cookie.split(";")[0]
        self.csrf = body["csrf"]
        self.role = body["role"]

    def request(self, method, path, body=None, csrf=True):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        headers = {"Host": self.host}
        if body is not None:
            headers["Content-Type"] = "application/json"
        if getattr(self, "cookie", None):
            headers["Cookie"] = self.cookie
        if csrf and method != "GET":
            headers["X-Veltrask-CSRF"] = self.csrf
        conn.request(method, path, json.dumps(body) if body is not None else None, headers)
        r = conn.getresponse()
        data = r.read()
        conn.close()
        try:
            parsed = json.loads(data) if data else None
        except ValueError:
            parsed = data
        return r.status, parsed, dict(r.getheaders())

    def get(self, path):
        status, body, _ = self.request("GET", path)
        if status != 200:
            raise AssertionError(f"GET {path}: {status} {body}")
        return body


class EventStream:
    """GET /api/events, read line by line: the journal's records as they come."""

    def __init__(self, session):
        self.sock = socket.create_connection(("127.0.0.1", session.port), timeout=30)
        self.sock.sendall((f"GET /api/events HTTP/1.1\r\nHost: {session.host}\r\nCookie: {session.cookie}\r\n"
                           "Accept: text/event-stream\r\n\r\n").encode())
        self.buffer = b""
        self.records = []

    def until(self, what, predicate, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for record in self.records:
                if predicate(record):
                    return record
            self.sock.settimeout(max(0.1, deadline - time.monotonic()))
            try:
                chunk = self.sock.recv(65536)
            except socket.timeout:
                break
            if not chunk:
                break
            self.buffer += chunk
            *lines, self.buffer = self.buffer.split(b"\n")
            for line in lines:
                # Journal records come without an event name; a state event names itself first.
                if line.startswith(b"data: {") and b'"event"' in line:
                    try:
                        self.records.append(json.loads(line[6:]))
                    except ValueError:
                        pass
        raise AssertionError("the event stream did not bring " + what)


def main():
    failures = []

    def check(ok, what):
        print(("ok   " if ok else "FAIL ") + what, flush=True)
        if not ok:
            failures.append(what)

    rig = None
    try:
        # A round in conquest: three players, one of them in a tank from the start; nothing forbidden yet,
        # so the tank driver is left alone until the policy changes.
        scenario = {
            "server": {"name": "Console Test Server", "game_mode": "gpm_cq"},
            "players": [
                {"id": 0, "name": "Kestrel", "team": 1},
                {"id": 3, "name": "J\u00f6rg <b>", "team": 2},
                {"id": 5, "name": "Gorse", "team": 1, "vehicle": "as_tank", "vehicle_type": 0},
            ],
        }
        rig = ToolRig(sys.argv[1], scenario, {"annonce": "No tanks in conquest", "conquest": 1},
                      [("ada", "admin", ADMIN_PASSWORD), ("vic", "viewer", VIEWER_PASSWORD)])
        port, sim_log, config, journal, tool_out = rig.port, rig.sim_log, rig.config, rig.journal, rig.tool_out
        check(f"console: listening on {rig.url}" in open(tool_out).read(), "the tool says where its console listens")

        ada = Session(port, "ada", ADMIN_PASSWORD)
        check(ada.role == "admin", "the admin logs in")
        state = wait_for("three players in the state",
                         lambda: (lambda s: s if len(s["players"]) == 3 else None)(ada.get("/api/state")))
        names = sorted(p["name"] for p in state["players"])
        check(names == ["Gorse", "J\u00f6rg <b>", "Kestrel"], f"the simulator's players, names in UTF-8 ({names})")
        check(state["connection"]["phase"] == "monitoring" and state["server"]["name"] == "Console Test Server"
              and state["server"]["mode"] == "gpm_cq" and state["server"]["players"] == 3,
              f"connection and server ({state['connection']}, {state['server']})")
        gorse = next(p for p in state["players"] if p["name"] == "Gorse")
        check(gorse["vehicle"] == "as_tank" and gorse["enforcement"]["step"] == 0, "the tank driver, not warned")
        check(state["policy"]["tank"] == 0 and state["policy"]["conquest"] == 1 and "rcon" not in state["policy"],
              "the policy in force, without the RCON password")

        stream = EventStream(ada)
        # The viewer reads, and is refused every action.
        vic = Session(port, "vic", VIEWER_PASSWORD)
        check(len(vic.get("/api/state")["players"]) == 3, "the viewer reads the state")
        status, _, _ = vic.request("POST", "/api/players/3/kick", {"reason": ""})
        check(status == 403, f"the viewer's kick is refused ({status})")
        status, _, _ = vic.request("PUT", "/api/policy", {"tank": 1})
        check(status == 403, f"the viewer's policy change is refused ({status})")

        # An unknown player: 404, and nothing sent.
        status, _, _ = ada.request("POST", "/api/players/42/kick", {"reason": ""})
        check(status == 404, f"a player not in the list: 404 ({status})")

        # The kick reaches the game server and the journal, with the account.
        status, _, _ = ada.request("POST", "/api/players/3/kick", {"reason": "Spawn camping"})
        check(status == 200, f"the admin kicks player 3 ({status})")
        wait_for("the simulator's kick", lambda: "player 3 kicked" in open(sim_log).read())
        log = open(sim_log).read()
        check("kick  3 'Spawn camping'" in log or "kick 3 'Spawn camping'" in log.replace("  ", " "),
              "the simulator got the kick with its reason")
        check("player 42 kicked" not in log and "kick  42" not in log, "the refused kick sent nothing")
        record = stream.until("manual_kick", lambda r: r["event"] == "manual_kick")
        check(record.get("by") == "ada" and record.get("player") == "3" and record.get("name") == "J\u00f6rg <b>"
              and record.get("seq", 0) > 0, f"the stream brings the kick with its account ({record})")
        wait_for("player 3 gone", lambda: all(p["id"] != "3" for p in ada.get("/api/state")["players"]))

        # A message to everyone goes out as the game's sayAll.
        status, _, _ = ada.request("POST", "/api/message", {"text": "Round ends soon"})
        check(status == 200, f"a message to everyone ({status})")
        wait_for("the sayAll", lambda: 'exec game.sayAll "Round ends soon"' in open(sim_log).read())

        # A refused change: 422, one reason per member, nothing changed nor saved.
        stored_before = open(os.path.join(config, "Fenmark.json")).read()
        status, body, _ = ada.request("PUT", "/api/policy", {"tank": 1, "strikes": 99})
        check(status == 422 and "strikes" in body["errors"] and "tank" not in body["errors"],
              f"an out-of-range member refuses the change ({status} {body})")
        check(ada.get("/api/policy")["tank"] == 0 and open(os.path.join(config, "Fenmark.json")).read() == stored_before,
              "nothing of the refused change is in force or saved")
        check("warn" not in [r["event"] for r in stream.records], "no warning while tanks are allowed")

        # Tanks forbidden in conquest: saved, and the tank driver warned at the next poll.
        status, body, _ = ada.request("PUT", "/api/policy", {"tank": 1})
        check(status == 200 and body["tank"] == 1, f"tanks forbidden in conquest ({status})")
        with open(os.path.join(config, "Fenmark.json")) as f:
            check(json.load(f)["tank"] == 1, "the change is saved in the store")
        changed = stream.until("settings_changed", lambda r: r["event"] == "settings_changed")
        check(changed.get("by") == "ada" and changed.get("members") == ["tank"], f"journalled with the account ({changed})")
        warned = stream.until("the warning", lambda r: r["event"] == "warn" and r.get("player") == "5")
        check(warned.get("name") == "Gorse" and warned.get("category") == "tank", f"the tank driver is warned ({warned})")
        wait_for("the warning at the simulator", lambda: "sendplayerchat 5" in open(sim_log).read())
        age = ada.get("/api/state")["connection"]["last_poll_age_seconds"]
        check(isinstance(age, (int, float)) and 0 <= age < 10, f"the last poll's age ({age})")

        # Exemptions: added and removed, journalled with the entry.
        status, body, _ = ada.request("POST", "/api/exempt", {"entry": "Kestrel"})
        check(status == 200 and body["exempt"] == ["Kestrel"], f"an exemption added ({status})")
        status, body, _ = ada.request("POST", "/api/exempt", {"entry": "Kestrel"})
        check(status == 422 and "exempt" in body["errors"], f"the same entry twice is refused ({status})")
        status, body, _ = ada.request("DELETE", "/api/exempt", {"entry": "Kestrel"})
        check(status == 200 and body["exempt"] == [], f"the exemption removed ({status})")
        stream.until("exempt_removed", lambda r: r["event"] == "exempt_removed" and r.get("text") == "Kestrel")

        # Disconnect and connect again, each journalled with the account.
        status, _, _ = ada.request("POST", "/api/connection", {"action": "disconnect"})
        check(status == 200, f"disconnect ({status})")
        wait_for("idle", lambda: ada.get("/api/state")["connection"]["phase"] == "idle")
        status, _, _ = ada.request("POST", "/api/players/0/message", {"text": "hello"})
        check(status == 409, f"a message while not connected: 409 ({status})")
        status, _, _ = ada.request("POST", "/api/connection", {"action": "connect"})
        check(status == 200, f"connect ({status})")
        wait_for("monitoring again", lambda: ada.get("/api/state")["connection"]["phase"] == "monitoring")
        asked = [stream.until(event, lambda r, e=event: r["event"] == e and "by" in r)
                 for event in ("disconnect", "connect")]
        check([r["by"] for r in asked] == ["ada", "ada"], f"disconnect and connect journalled with the account ({asked})")

        # The journal page, newest first, and the logins audited.
        page = ada.get("/api/journal?limit=500")
        seqs = [r["seq"] for r in page["records"]] if isinstance(page, dict) else [r["seq"] for r in page]
        check(seqs == sorted(seqs, reverse=True) and len(seqs) > 5, "the journal page is newest first")
        with open(journal) as f:
            lines = [json.loads(line) for line in f if line.strip()]
        logins = [r for r in lines if r["event"] == "console_login"]
        check([r.get("by") for r in logins] == ["ada", "vic"] and all(r.get("address") == "127.0.0.1" for r in logins),
              f"both logins journalled with their address ({logins})")
        out = open(tool_out).read()
        check("manual_kick by ada for player 3" in out, "the tool's own lines tell of the console's kick")
        check(ADMIN_PASSWORD not in out and ADMIN_PASSWORD not in json.dumps(lines), "no password in any line")
    except Exception as e:  # noqa: BLE001 - reported as a failure with its reason
        check(False, f"{type(e).__name__}: {e}")
    finally:
        if rig:
            rig.stop(show_logs=bool(failures))
    print(f"{len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

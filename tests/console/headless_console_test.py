#!/usr/bin/python3
"""veltrask-headless's console options as an operator runs them: --console-user adds an account (the password
as one line of standard input, at least 12 characters) to console-users.json beside the settings store,
mode 0600, with an Argon2id hash and never the password; --remove takes it out; a non-loopback console
address is refused before anything starts (exit 2 on the command line, one report from deployment.ini).
"""
import json
import os
import pty
import select
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time


def main():
    tool = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp(prefix="vk-console-cli-")
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "config"), XDG_STATE_HOME=os.path.join(work, "state"))
    accounts = os.path.join(work, "config", "Veltrask", "console-users.json")
    failures = []

    def check(ok, what):
        print(("ok   " if ok else "FAIL ") + what, flush=True)
        if not ok:
            failures.append(what)

    def run(args, stdin=""):
        return subprocess.run([tool] + args, input=stdin, capture_output=True, text=True, env=env, cwd=work,
                              timeout=60)

    try:
        r = run(["--console-user", "ada", "--role", "admin"], "too short\n")
        check(r.returncode == 1 and "at least 12" in r.stdout and not os.path.exists(accounts),
              f"a short password is refused and nothing is written ({r.returncode}: {r.stdout.strip()})")
        r = run(["--console-user", "ada", "--role", "admin"], "correct horse battery\n")
        check(r.returncode == 0 and "added as admin" in r.stdout, f"an account is added ({r.stdout.strip()})")
        mode = stat.S_IMODE(os.stat(accounts).st_mode)
        check(mode == 0o600, f"console-users.json is the owner's alone ({oct(mode)})")
        with open(accounts) as f:
            text = f.read()
        users = json.loads(text)["users"]
        check(users["ada"]["role"] == "admin" and users["ada"]["hash"].startswith("$argon2id$")
              and "correct horse battery" not in text, "the file holds the role and an Argon2id hash only")
        run(["--console-user", "vi", "--role", "viewer"], "viewer password 1\n")
        r = run(["--console-user", "ada", "--remove"])
        with open(accounts) as f:
            users = json.load(f)["users"]
        check(r.returncode == 0 and "ada" not in users and "vi" in users, "--remove takes out that account only")
        r = run(["--console-user", "ada", "--remove"])
        check(r.returncode == 1, f"removing a missing account fails ({r.returncode})")
        for args in (["--console-user", "bad name", "--role", "admin"], ["--console-user", "x", "--role", "root"],
                     ["--console-user", "x"]):
            r = run(args)
            check(r.returncode == 2, f"{' '.join(args)} is a wrong command line ({r.returncode})")

        # On a terminal: asked twice, never echoed; two different answers change nothing.
        for answers, status in ((["first password!!", "other password!!"], 1),
                                (["terminal password", "terminal password"], 0)):
            leader, follower = pty.openpty()
            p = subprocess.Popen([tool, "--console-user", "tty", "--role", "moderator"], stdin=follower,
                                 stdout=follower, stderr=follower, env=env, cwd=work, close_fds=True)
            os.close(follower)
            shown = b""
            for answer in answers:
                while b": " not in shown.split(b"\n")[-1]:
                    ready, _, _ = select.select([leader], [], [], 20)
                    if not ready:
                        break
                    shown += os.read(leader, 1024)
                os.write(leader, answer.encode() + b"\n")
                shown += b"\n"
            code = p.wait(timeout=60)
            try:
                while True:
                    ready, _, _ = select.select([leader], [], [], 1)
                    if not ready:
                        break
                    piece = os.read(leader, 1024)
                    if not piece:
                        break
                    shown += piece
            except OSError:
                pass
            os.close(leader)
            text = shown.decode(errors="replace")
            check(code == status and "Password for tty" in text and "again" in text
                  and not any(a in text for a in answers),
                  f"on a terminal the password is asked twice without echo (exit {code}): {text!r}")
        with open(accounts) as f:
            check("tty" in json.load(f)["users"], "the terminal's account is written once both answers agree")

        r = run(["--console-listen", "0.0.0.0:8143"])
        check(r.returncode == 2 and "loopback" in r.stdout and "reverse proxy" in r.stdout,
              f"a non-loopback --console-listen exits 2 naming loopback and the reverse proxy: {r.stdout.strip()}")

        with open(os.path.join(work, "config", "Veltrask", "deployment.ini"), "w") as f:
            f.write("[console]\nlisten=192.0.2.7:8143\n")
        p = subprocess.Popen([tool], stdout=subprocess.PIPE, text=True, env=env, cwd=work)
        lines = []
        end = time.time() + 30
        while time.time() < end:
            line = p.stdout.readline()
            if not line:
                break
            lines.append(line.strip())
            if "[console]" in line:
                break
        reports = [l for l in lines if l.startswith("error: deployment.ini: [console] listen")]
        check(len(reports) == 1 and "loopback" in reports[0] and "the console is off" in reports[0],
              f"a non-loopback listen in deployment.ini is one report and the console is off: {reports}")
        check(p.poll() is None, "the tool runs on without its console")
        p.send_signal(signal.SIGTERM)
        p.wait(timeout=20)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"{len(failures)} failed" if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

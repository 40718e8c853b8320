#!/usr/bin/python3
"""veltrask-headless's console options as an operator runs them: --console-user adds an account (the password
as one line of standard input, at least 12 characters) to console-users.json beside the settings store,
mode 0600, with an Argon2id hash and never the password; --remove takes it out; a non-loopback console
address is refused before anything starts (exit 2 on the command line, one report from deployment.ini).
A Unix socket in deployment.ini: made with mode 0660 and its socket_group, answering HTTP for public_url's
name only; one that cannot be made (no public_url, an unknown group, a path that is not a socket) is one
report, the console is off and the tool runs on.
"""
import grp
import json
import os
import pty
import select
import shutil
import signal
import socket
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

        def start(ini, until):
            """The tool with this [console]; its lines up to the first that until accepts (or 30 s)."""
            with open(os.path.join(work, "config", "Veltrask", "deployment.ini"), "w") as f:
                f.write("[console]\n" + ini)
            p = subprocess.Popen([tool], stdout=subprocess.PIPE, text=True, env=env, cwd=work)
            lines = []
            end = time.time() + 30
            while time.time() < end:
                line = p.stdout.readline()
                if not line:
                    break
                lines.append(line.strip())
                if until(line):
                    break
            return p, lines

        def stop(p):
            p.send_signal(signal.SIGTERM)
            p.wait(timeout=20)

        run_dir = os.path.join(work, "run")
        os.makedirs(run_dir)
        sock = os.path.join(run_dir, "console.sock")
        plain = os.path.join(run_dir, "plain")
        with open(plain, "w") as f:
            f.write("keep\n")
        public = "public_url=https://admin.example.org\n"
        group = next((g for g in ("www-data", "nogroup") if os.geteuid() == 0 and g in {e.gr_name for e in grp.getgrall()}),
                     grp.getgrgid(os.getgid()).gr_name)
        for ini, said in ((f"listen=unix:{sock}\n", "public_url"),
                          (f"listen=unix:{sock}\n{public}socket_group=no-such-group-vk\n", "no-such-group-vk"),
                          (f"listen=unix:{plain}\n{public}", "is not a socket")):
            p, lines = start(ini, lambda l: l.startswith("error: "))
            reports = [l for l in lines if l.startswith("error: ")]
            check(len(reports) == 1 and said in reports[0] and "the console is off" in reports[0],
                  f"{ini.splitlines()[0]} ({said}): one report and the console is off: {reports}")
            check(p.poll() is None and not os.path.exists(sock), "the tool runs on without its console")
            stop(p)
        with open(plain) as f:
            check(f.read() == "keep\n", "the path that is not a socket is left as it was")

        p, lines = start(f"listen=unix:{sock}\n{public}socket_group={group}\n",
                         lambda l: l.startswith("console: listening"))
        check(lines and lines[-1].startswith(f"console: listening on unix:{sock}"), f"it says where: {lines}")
        st = os.lstat(sock) if os.path.exists(sock) else None
        check(st is not None and stat.S_ISSOCK(st.st_mode) and stat.S_IMODE(st.st_mode) == 0o660
              and st.st_gid == grp.getgrnam(group).gr_gid,
              f"the socket has mode 0660 and the group {group}: {st and (oct(st.st_mode), st.st_gid)}")

        def over_socket(host):
            c = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            c.settimeout(20)
            c.connect(sock)
            c.sendall(f"GET /api/session HTTP/1.1\r\nHost: {host}\r\nConnection: close\r\n\r\n".encode())
            got = b""
            while True:
                piece = c.recv(65536)
                if not piece:
                    break
                got += piece
            c.close()
            return got.split(b"\r\n", 1)[0].decode()

        for host, status in (("admin.example.org", "401"), ("127.0.0.1:8143", "403")):
            line = over_socket(host) if st else ""
            check(line.split(" ")[1:2] == [status], f"Host {host} over the socket: {line!r}")
        stop(p)
        check(not os.path.exists(sock), "the socket file goes with the tool")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"{len(failures)} failed" if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""The console behind Debian's nginx as a TLS reverse proxy, with a certificate this test makes.

The console (over a fake backend) listens on loopback with public_url naming the proxy's https address;
nginx terminates TLS on another loopback port. Through it: the login's cookie carries Secure, the API
answers, the event stream flows, and the client address that counts (journal, throttle) is the one nginx
saw, taken from X-Forwarded-For, not the one a client writes into that header itself.
"""
import http.client
import json
import os
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import time


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_port(port, deadline=20):
    end = time.time() + deadline
    while time.time() < end:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return
        except OSError:
            time.sleep(0.1)
    raise RuntimeError(f"nothing listens on {port}")


class Https:
    """One TLS client bound to a given loopback source address."""

    def __init__(self, port, cert, source):
        self.port, self.source = port, source
        self.context = ssl.create_default_context(cafile=cert)

    def request(self, method, path, body=None, headers=None):
        c = http.client.HTTPSConnection("localhost", self.port, context=self.context, timeout=20,
                                        source_address=(self.source, 0))
        h = {"Origin": f"https://localhost:{self.port}"}
        h.update(headers or {})
        c.request(method, path, body=None if body is None else json.dumps(body), headers=h)
        r = c.getresponse()
        data = r.read()
        c.close()
        return r.status, dict(r.getheaders()), data


def main():
    fake = sys.argv[1]
    nginx = shutil.which("nginx") or "/usr/sbin/nginx"
    work = tempfile.mkdtemp(prefix="vk-nginx-")
    procs = []
    failures = []

    def check(ok, what):
        print(("ok   " if ok else "FAIL ") + what, flush=True)
        if not ok:
            failures.append(what)

    try:
        cert, key = os.path.join(work, "cert.pem"), os.path.join(work, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                        "/CN=localhost", "-addext", "subjectAltName=DNS:localhost", "-keyout", key, "-out", cert],
                       check=True, capture_output=True)
        proxy_port = free_port()
        console = subprocess.Popen([fake, "--accounts", os.path.join(work, "console-users.json"),
                                    "--account", "ada:admin:correct horse battery",
                                    "--public-url", f"https://localhost:{proxy_port}"],
                                   stdout=subprocess.PIPE, text=True)
        procs.append(console)
        line = console.stdout.readline()
        console_port = int(line.split()[1])
        for d in ("logs", "tmp"):
            os.makedirs(os.path.join(work, d), exist_ok=True)
        user = "user root root;" if os.geteuid() == 0 else ""
        with open(os.path.join(work, "nginx.conf"), "w") as f:
            f.write(f"""{user}
worker_processes 1;
pid {work}/nginx.pid;
error_log {work}/logs/error.log;
events {{ worker_connections 64; }}
http {{
  access_log off;
  client_body_temp_path {work}/tmp/body;
  proxy_temp_path {work}/tmp/proxy;
  fastcgi_temp_path {work}/tmp/fastcgi;
  uwsgi_temp_path {work}/tmp/uwsgi;
  scgi_temp_path {work}/tmp/scgi;
  server {{
    listen 127.0.0.1:{proxy_port} ssl;
    server_name localhost;
    ssl_certificate {cert};
    ssl_certificate_key {key};
    location / {{
      proxy_pass http://127.0.0.1:{console_port};
      proxy_http_version 1.1;
      proxy_set_header Host $http_host;
      proxy_set_header X-Forwarded-For $proxy_add_x_forwarded_for;
      proxy_set_header Connection "";
      proxy_buffering off;
      proxy_read_timeout 1h;
    }}
  }}
}}
""")
        proxy = subprocess.Popen([nginx, "-p", work, "-c", os.path.join(work, "nginx.conf"), "-g", "daemon off;"])
        procs.append(proxy)
        wait_port(proxy_port)

        client = Https(proxy_port, cert, "127.0.0.2")
        status, headers, body = client.request("POST", "/api/login",
                                               {"user": "ada", "password": "correct horse battery"},
                                               {"X-Forwarded-For": "192.0.2.66"})
        check(status == 200, f"login through the proxy answers 200 (got {status})")
        cookie = headers.get("Set-Cookie", "")
        check("; Secure" in cookie and "HttpOnly" in cookie and "SameSite=Strict" in cookie,
              f"the cookie is Secure, HttpOnly, SameSite=Strict behind https: {cookie.split('=')[0]}...")
        session = cookie.split(";")[0]
        csrf = json.loads(body)["csrf"]
        status, headers, body = client.request("GET", "/api/journal?limit=5", headers={"Cookie": session})
        records = json.loads(body)["records"] if status == 200 else []
        logins = [r for r in records if r.get("event") == "console_login"]
        check(bool(logins) and logins[0].get("address") == "127.0.0.2",
              f"the login is journalled from the address nginx saw, not the forged one: {logins}")
        check(headers.get("Content-Security-Policy") == "default-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'self'",
              "the API's answers carry the security headers through the proxy")
        status, _, _ = client.request("POST", "/api/connection", {"action": "connect"},
                                      {"Cookie": session, "X-Veltrask-CSRF": csrf})
        check(status == 200, f"an admin's action with the CSRF token passes the proxy (got {status})")
        status, _, _ = client.request("POST", "/api/connection", {"action": "connect"},
                                      {"Cookie": session, "X-Veltrask-CSRF": csrf,
                                       "Origin": "https://evil.example.com"})
        check(status == 403, f"an Origin other than the public one is refused (got {status})")

        # The event stream through the proxy: the opening state arrives, then a record the console writes.
        ctx = ssl.create_default_context(cafile=cert)
        raw = ctx.wrap_socket(socket.create_connection(("127.0.0.1", proxy_port), timeout=20,
                                                       source_address=("127.0.0.2", 0)),
                              server_hostname="localhost")
        raw.sendall(f"GET /api/events HTTP/1.1\r\nHost: localhost:{proxy_port}\r\nCookie: {session}\r\n"
                    f"Accept: text/event-stream\r\n\r\n".encode())
        got = b""
        end = time.time() + 20
        while b"event: state" not in got and time.time() < end:
            got += raw.recv(65536)
        check(b"text/event-stream" in got and b"event: state" in got, "the event stream opens through the proxy")
        client.request("POST", "/api/logout", {}, {"Cookie": session, "X-Veltrask-CSRF": csrf})
        # The console ends the stream: nginx passes that on as the end of the chunked body (or closes).
        raw.settimeout(10)
        ended = False
        try:
            while True:
                piece = raw.recv(65536)
                got += piece
                if not piece or got.endswith(b"0\r\n\r\n"):
                    ended = True
                    break
        except OSError:
            pass
        check(ended, "logging out ends the stream through the proxy")
        raw.close()

        # Five failures from one client address (as nginx reports it) hold that address only.
        other = Https(proxy_port, cert, "127.0.0.3")
        for _ in range(5):
            client.request("POST", "/api/login", {"user": "ada", "password": "wrong"})
        status, _, _ = client.request("POST", "/api/login", {"user": "ada", "password": "correct horse battery"},
                                      {"X-Forwarded-For": "198.51.100.1"})
        check(status == 429, f"the sixth try from 127.0.0.2 is 429 even with a forged header (got {status})")
        status, _, _ = other.request("POST", "/api/login", {"user": "ada", "password": "correct horse battery"})
        check(status == 200, f"127.0.0.3 still logs in (got {status})")
    finally:
        for p in reversed(procs):
            p.send_signal(signal.SIGTERM)
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                p.kill()
        shutil.rmtree(work, ignore_errors=True)
    print(f"{len(failures)} failed" if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

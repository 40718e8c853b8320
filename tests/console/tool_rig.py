"""The real tool on loopback for the console's tests: the game-server simulator playing a scenario, the
reference web service, console accounts made with veltrask-headless --console-user, and veltrask-headless
with its console, each in a temporary folder of its own."""
import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time

CATEGORIES = ["jeep", "tourelle", "nacelle", "tank", "hcombat", "htransport", "Meca", "transporteur",
              "commandant", "titan"]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(what, condition, timeout=30):
    """Polls the condition until it gives something true; its value."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    raise AssertionError("timed out waiting for " + what)


class Checks:
    """The checks of one test program: each printed as it is made; result() tells how many failed and gives
    the program's exit status."""

    def __init__(self):
        self.failures = []

    def __call__(self, ok, what):
        print(("ok   " if ok else "FAIL ") + what, flush=True)
        if not ok:
            self.failures.append(what)

    def result(self):
        if self.failures:
            print(f"{len(self.failures)} check(s) failed")
            return 1
        print("all checks passed")
        return 0


class ToolRig:
    def __init__(self, bin_dir, scenario, policy, accounts, windowed=False, deployment="", state_files=None):
        """scenario: the simulator's round; policy: settings members over an empty store (nothing forbidden);
        accounts: (name, role, password) of the console; windowed: the windowed veltrask (on Qt's offscreen
        platform) instead of veltrask-headless; deployment: more sections of deployment.ini; state_files:
        {name: bytes} put in the state folder before the tool starts."""
        self.bin = os.path.abspath(bin_dir)
        self.work = tempfile.mkdtemp(prefix="vk-tool-console-")
        self.config = os.path.join(self.work, "config", "Veltrask")
        os.makedirs(self.config)
        os.makedirs(os.path.join(self.work, "state"))
        # The language files as the demo gives them: in the working folder.
        shutil.copytree(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "lang"),
                        os.path.join(self.work, "run", "lang"))
        self.env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(self.work, "config"),
                        XDG_STATE_HOME=os.path.join(self.work, "state"))
        self.processes = []
        self.sim_log = os.path.join(self.work, "sim.log")
        self.tool_out = os.path.join(self.work, "tool.out")
        self.journal = os.path.join(self.work, "state", "journal.jsonl")
        self.store = os.path.join(self.config, "Fenmark.json")

        scenario = dict(scenario, password="sim secret")
        with open(os.path.join(self.work, "scenario.json"), "w") as f:
            json.dump(scenario, f)
        sim = self.start([os.path.join(self.bin, "veltrask-sim"), "--port", "0", "--scenario",
                          os.path.join(self.work, "scenario.json"), "--log", self.sim_log], "sim.out")
        web = self.start([os.path.join(self.bin, "veltrask-web"), "--port", "0", "--log",
                          os.path.join(self.work, "web.log")], "web.out")
        sim_port = self.port_from("sim.out", sim)
        web_port = self.port_from("web.out", web)

        flags = ["autokick", "activate", "conquest", "ti", "coop", "la", "solo", "auto"]
        flags += [prefix + c for prefix in ["", "t_", "c_", "l_", "s_"] for c in CATEGORIES]
        store = {name: 0 for name in flags}
        store.update(server="127.0.0.1", port=str(sim_port), rcon="sim secret", annonce="", port_distant="",
                     pwd_distant="", auto=1)
        store.update(policy)
        with open(self.store, "w") as f:
            json.dump(store, f)
        with open(os.path.join(self.config, "deployment.ini"), "w") as f:
            f.write(f"[service]\nsite=http://127.0.0.1:{web_port}\n" + deployment)
        for name, data in (state_files or {}).items():
            os.makedirs(os.path.join(self.work, "state", "Veltrask"), exist_ok=True)
            with open(os.path.join(self.work, "state", "Veltrask", name), "wb") as f:
                f.write(data)
        for user, role, password in accounts:
            r = subprocess.run([os.path.join(self.bin, "veltrask-headless"), "--console-user", user, "--role", role],
                               input=password + "\n", capture_output=True, text=True, env=self.env, timeout=60)
            if r.returncode != 0:
                raise AssertionError(f"--console-user {user}: {r.stdout}")

        self.port = free_port()
        self.url = f"http://127.0.0.1:{self.port}/"
        program = "veltrask" if windowed else "veltrask-headless"
        if windowed:
            # No display: Qt's offscreen platform; the advert pane's Chromium refuses root with its sandbox.
            self.env.update(QT_QPA_PLATFORM="offscreen", QTWEBENGINE_CHROMIUM_FLAGS="--no-sandbox")
        tool = self.start([os.path.join(self.bin, program), "--console-listen", f"127.0.0.1:{self.port}",
                           "--journal", self.journal], "tool.out")
        if windowed:
            wait_for("the console's port", lambda: tool.poll() is None and self.accepts())
        else:
            wait_for("the console's line", lambda: tool.poll() is None and
                     f"listening on {self.url}" in open(self.tool_out).read())

    def accepts(self):
        try:
            socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
            return True
        except OSError:
            return False

    def start(self, args, out):
        p = subprocess.Popen(args, stdout=open(os.path.join(self.work, out), "w"), stderr=subprocess.STDOUT,
                             env=self.env, cwd=os.path.join(self.work, "run"))
        self.processes.append(p)
        return p

    def port_from(self, out, process):
        path = os.path.join(self.work, out)

        def read():
            if process.poll() is not None:
                raise AssertionError(out + ": the program ended: " + open(path).read())
            with open(path) as f:
                for line in f:
                    if line.startswith("listening on "):
                        return int(line.split()[-1])
            return None
        return wait_for(out, read)

    def sim_text(self):
        with open(self.sim_log) as f:
            return f.read()

    def journal_records(self):
        with open(self.journal) as f:
            return [json.loads(line) for line in f if line.strip()]

    def stop(self, show_logs=False):
        for p in reversed(self.processes):
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
        for p in reversed(self.processes):
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                p.kill()
        if show_logs:
            for name in ("tool.out", "sim.log"):
                path = os.path.join(self.work, name)
                if os.path.exists(path):
                    print(f"--- {name} (last lines)")
                    print("".join(open(path).readlines()[-30:]))
        shutil.rmtree(self.work, ignore_errors=True)

#!/usr/bin/python3
"""The console's pages in a real browser (Debian's chromium through chromedriver and Selenium), over the
console program with a fake backend that plays a short round.

An admin logs in with the keyboard (Enter submits), sees the players appear with a name that holds markup
shown as text, sees a tank driver's warning arrive in the journal feed without reloading, kicks him from the
table through the confirmation (the other row stays as it was), forbids a category on the policy page (a page
that missed events fetches the whole state again); a viewer sees no action button and the API answers 403 to
a kick. The admin then enrols a second factor by reading the secret from the page, logs out and in again
with the password and a code, finds the kick on the Audit page with its author, and ends the viewer's session
from the sessions list. Screenshots of the players and policy pages go to the folder given with --shots.
"""
import argparse
import base64
import hashlib
import hmac
import json
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support import expected_conditions as EC
from selenium.webdriver.support.ui import WebDriverWait


def browser(width, height, phone=False):
    options = webdriver.ChromeOptions()
    if phone:  # a headless window is at least 500 px wide: a phone's screen is emulated
        options.add_experimental_option("mobileEmulation",
                                        {"deviceMetrics": {"width": width, "height": height, "pixelRatio": 3}})
    options.binary_location = "/usr/bin/chromium"
    options.add_argument("--headless=new")
    options.add_argument("--no-sandbox")
    options.add_argument("--disable-dev-shm-usage")
    options.add_argument(f"--window-size={width},{height}")
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def page_problems(driver):
    """What the browser logged since the last call that is a policy violation or a script error (a refused
    request's own line aside)."""
    return [e["message"] for e in driver.get_log("browser")
            if "Content Security Policy" in e["message"] or e["level"] == "SEVERE"
            and "the server responded with a status of" not in e["message"]]


def run_with_tool(scenario):
    """The frame of a test of the real tool's pages: parses BIN_DIR [--shots DIR], calls
    scenario(args, check, held), where check(ok, what) prints and counts a result and held is the list the
    scenario puts its ToolRig and browsers in; an exception is one more failure. The browsers are closed and
    the rig stopped (with its logs after a failure) whatever happened. The exit status: 1 after a failure."""
    parser = argparse.ArgumentParser()
    parser.add_argument("bin")
    parser.add_argument("--shots", default="")
    args = parser.parse_args()
    if args.shots:
        os.makedirs(args.shots, exist_ok=True)
    failures = []

    def check(ok, what):
        print(("ok   " if ok else "FAIL ") + what, flush=True)
        if not ok:
            failures.append(what)

    held = []
    try:
        scenario(args, check, held)
    except Exception as e:  # noqa: BLE001 - reported as a failure with its reason
        check(False, f"{type(e).__name__}: {e}")
    finally:
        for thing in reversed(held):
            if isinstance(thing, webdriver.Chrome):
                thing.quit()
            else:
                thing.stop(show_logs=bool(failures))
    print(f"{len(failures)} failure(s)")
    return 1 if failures else 0


def log_in(driver, url, user, password):
    driver.get(url)
    WebDriverWait(driver, 20).until(EC.visibility_of_element_located((By.ID, "login-user")))
    driver.find_element(By.ID, "login-user").send_keys(user)
    driver.find_element(By.ID, "login-password").send_keys(password + Keys.ENTER)
    WebDriverWait(driver, 20).until(EC.visibility_of_element_located((By.ID, "server")))


def totp(secret, unix_seconds):
    """The six-digit code of the step of unix_seconds (RFC 6238 with HMAC-SHA1, 30 s), as a phone's app
    computes it."""
    key = base64.b32decode(secret + "=" * (-len(secret) % 8))
    digest = hmac.new(key, struct.pack(">Q", int(unix_seconds) // 30), hashlib.sha1).digest()
    offset = digest[-1] & 15
    return "%06d" % ((struct.unpack(">I", digest[offset:offset + 4])[0] & 0x7FFFFFFF) % 1000000)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("fake")
    parser.add_argument("--shots", default="")
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="vk-browser-")
    failures = []

    def check(ok, what):
        print(("ok   " if ok else "FAIL ") + what, flush=True)
        if not ok:
            failures.append(what)

    console = subprocess.Popen([args.fake, "--play", "--accounts", os.path.join(work, "console-users.json"),
                                "--account", "ada:admin:correct horse battery",
                                "--account", "vi:viewer:viewer password 1"],
                               stdout=subprocess.PIPE, text=True)
    drivers = []
    try:
        port = int(console.stdout.readline().split()[1])
        url = f"http://127.0.0.1:{port}/"
        admin = browser(1280, 900)
        drivers.append(admin)
        wait = WebDriverWait(admin, 20)
        log_in(admin, url, "ada", "correct horse battery")
        wait.until(lambda d: len(d.find_elements(By.CSS_SELECTOR, "#players tbody tr")) == 2)
        names = [e.text for e in admin.find_elements(By.CSS_SELECTOR, "#players tbody tr td:nth-child(2)")]
        check("Kestrel <b>" in names, f"the players appear, a name with markup shown as text: {names}")
        check(not admin.find_elements(By.CSS_SELECTOR, "#players b"), "no markup from a name became an element")
        # The tank driver's warning: the row's state and the live feed, without a reload.
        wait.until(lambda d: "warning 1/1" in d.find_element(By.CSS_SELECTOR, 'tr[data-player="9"]').text)
        check(True, "the tank driver's row says warning 1/1")
        state = admin.find_element(By.CSS_SELECTOR, 'tr[data-player="9"] td.enforcement').text
        check(state == "warning 1/1 for Tanks", f"the enforcement column names the policy page's category: {state}")
        admin.find_element(By.CSS_SELECTOR, 'nav [data-page="journal"]').click()
        wait.until(lambda d: any(r.get_attribute("data-event") == "warn"
                                 for r in d.find_elements(By.CSS_SELECTOR, "#journal-table tbody tr")))
        check(True, "the warning arrived in the journal feed without reloading")
        # The record as a sentence in the policy page's words, the raw record a click away.
        details = admin.find_element(By.CSS_SELECTOR, '#journal-table tbody tr[data-event="warn"] td details')
        sentence = details.find_element(By.TAG_NAME, "summary").text
        check(sentence == "warned for Tanks (us_tank) in Conquest on suez_canal",
              f"the journal says the warning as a sentence: {sentence}")
        raw = details.find_element(By.CSS_SELECTOR, "code.raw")
        check(not raw.is_displayed(), "the raw record is hidden at first")
        details.find_element(By.TAG_NAME, "summary").click()
        wait.until(lambda d: raw.is_displayed())
        check("category=tank" in raw.text and "mode=gpm_cq" in raw.text, f"a click shows the raw record: {raw.text}")
        admin.find_element(By.CSS_SELECTOR, 'nav [data-page="server"]').click()
        if args.shots:
            admin.save_screenshot(os.path.join(args.shots, "console-players.png"))
        # Kick from the table, through the confirmation.
        admin.find_element(By.CSS_SELECTOR, 'tr[data-player="9"] button.danger').click()
        prompt = wait.until(EC.alert_is_present())
        prompt.send_keys("tank in conquest")
        prompt.accept()
        wait.until(lambda d: not d.find_elements(By.CSS_SELECTOR, 'tr[data-player="9"]'))
        check("kick: done for Sabre" in admin.find_element(By.ID, "server-result").text, "the kick is confirmed")
        row_names = "return [...document.querySelectorAll('#players tbody tr td:nth-child(2)')].map(e => e.textContent)"
        names = admin.execute_script(row_names)
        check(names == ["Kestrel <b>"], f"the row that did not move stays as it was: {names}")
        # The page misses events (what it holds is older than where the next changes start): it must fetch
        # the whole state again, not apply the changes to what it holds.
        admin.execute_script("latestState.seq -= 1000; latestState.players[0].name = 'stale';")
        # Forbid a category on the policy page.
        admin.find_element(By.CSS_SELECTOR, 'nav [data-page="policy"]').click()
        wait.until(EC.visibility_of_element_located((By.ID, "p-tank")))
        wait.until(lambda d: d.find_element(By.ID, "p-annonce").get_attribute("value") != "")
        box = admin.find_element(By.ID, "p-tank")
        check(not box.is_selected(), "tanks are allowed in conquest at first")
        box.click()
        admin.find_element(By.ID, "policy-save").click()
        wait.until(EC.alert_is_present()).accept()
        wait.until(lambda d: d.find_element(By.ID, "policy-result").text == "Saved.")
        check(True, "the policy with tanks forbidden in conquest is saved")
        wait.until(lambda d: d.execute_script("return latestState.policy.tank") == 1)
        names = admin.execute_script(row_names)
        check(names == ["Kestrel <b>"], f"after missed events the page fetched the whole state: {names}")
        if args.shots:
            admin.save_screenshot(os.path.join(args.shots, "console-policy.png"))
        # A refused change shows its reason beside the member, and changes nothing.
        strikes = admin.find_element(By.ID, "p-strikes")
        admin.execute_script("arguments[0].value = '9999'", strikes)
        admin.find_element(By.ID, "policy-save").click()
        wait.until(EC.alert_is_present()).accept()
        wait.until(lambda d: "out of range" in d.find_element(By.CSS_SELECTOR, '[data-error-for="strikes"]').text)
        check(True, "a refused member's reason shows beside it")

        # A moderator on a phone reaches every row's actions without scrolling sideways.
        phone = browser(390, 844, phone=True)
        drivers.append(phone)
        log_in(phone, url, "ada", "correct horse battery")
        WebDriverWait(phone, 20).until(lambda d: d.find_elements(By.CSS_SELECTOR, "#players tbody tr button"))
        reach = phone.execute_script("""
            const width = document.documentElement.clientWidth;
            const buttons = [...document.querySelectorAll('#players tbody tr button')];
            return [width, buttons.length, buttons.filter(b => {
              const r = b.getBoundingClientRect();
              return r.width > 0 && r.left >= 0 && r.right <= width;
            }).length, document.querySelector('#players').closest('.scroll').scrollWidth];""")
        check(reach[1] > 0 and reach[2] == reach[1] and reach[3] <= reach[0],
              f"on a phone every row's actions are on the screen, no sideways scrolling ({reach})")

        # The viewer: no action buttons, and the API refuses a kick.
        viewer = browser(390, 844, phone=True)
        drivers.append(viewer)
        log_in(viewer, url, "vi", "viewer password 1")
        WebDriverWait(viewer, 20).until(lambda d: d.find_elements(By.CSS_SELECTOR, "#players tbody tr"))
        visible = [b for b in viewer.find_elements(By.CSS_SELECTOR, "#players button, #connect, #say-form button")
                   if b.is_displayed()]
        check(not visible, f"a viewer sees no action button ({len(visible)} shown)")
        status = viewer.execute_async_script("""
            const done = arguments[arguments.length - 1];
            fetch('/api/session').then(r => r.json()).then(s =>
              fetch('/api/players/3/kick', {method: 'POST', headers: {'X-Veltrask-CSRF': s.csrf,
                'Content-Type': 'application/json'}, body: '{}'})).then(r => done(r.status));""")
        check(status == 403, f"the API answers a viewer's kick with 403 (got {status})")
        # Nothing of the pages broke the Content-Security-Policy (no inline script or style) nor failed.
        for name, d in (("admin", admin), ("viewer", viewer)):
            problems = page_problems(d)
            check(not problems, f"the {name}'s console has no policy violation nor script error: {problems}")
        for page in ("server", "policy", "journal"):
            viewer.find_element(By.CSS_SELECTOR, f'nav [data-page="{page}"]').click()
            widths = viewer.execute_script(
                "return [document.documentElement.scrollWidth, document.documentElement.clientWidth]")
            check(widths[0] <= widths[1] <= 400, f"the {page} page fits a phone's width ({widths})")

        # The admin enrols a second factor from the page: the secret read from it, the first code computed.
        admin.find_element(By.CSS_SELECTOR, 'nav [data-page="account"]').click()
        wait.until(EC.visibility_of_element_located((By.ID, "tfa-begin"))).click()
        wait.until(lambda d: d.find_element(By.ID, "tfa-secret").text != "")
        secret = admin.find_element(By.ID, "tfa-secret").text
        check(bool(admin.find_elements(By.CSS_SELECTOR, "#tfa-qr svg path")), "the QR code is drawn in the page")
        confirmed_at = time.time()
        admin.find_element(By.ID, "tfa-code").send_keys(totp(secret, confirmed_at) + Keys.ENTER)
        wait.until(lambda d: d.find_element(By.ID, "tfa-status").text == "The second factor is on.")
        codes = admin.find_element(By.ID, "tfa-recovery").text.split()
        check(len(codes) == 10, f"ten recovery codes are shown once ({len(codes)})")
        admin.find_element(By.ID, "logout").click()
        wait.until(EC.visibility_of_element_located((By.ID, "login-user")))
        check(not admin.find_element(By.ID, "login-code").is_displayed(), "no code is asked before the password")
        admin.find_element(By.ID, "login-user").clear()
        admin.find_element(By.ID, "login-user").send_keys("ada")
        admin.find_element(By.ID, "login-password").send_keys("correct horse battery" + Keys.ENTER)
        wait.until(EC.visibility_of_element_located((By.ID, "login-code")))
        check(True, "the right password asks for the code")
        # The confirmation took its step: the code of the step after it is within the drift window for the
        # next minute, whichever step boundary has passed since.
        admin.find_element(By.ID, "login-code").send_keys(totp(secret, confirmed_at + 30) + Keys.ENTER)
        wait.until(EC.visibility_of_element_located((By.ID, "server")))
        check(True, "logged in again with the password and a code")
        # The Audit page: the kick made earlier, with its author.
        admin.find_element(By.CSS_SELECTOR, 'nav [data-page="audit"]').click()
        wait.until(lambda d: any(r.get_attribute("data-event") == "manual_kick"
                                 for r in d.find_elements(By.CSS_SELECTOR, "#audit-table tbody tr")))
        kick = [r.text for r in admin.find_elements(By.CSS_SELECTOR, '#audit-table tbody tr[data-event="manual_kick"]')]
        check(any(" ada " in " " + t + " " for t in kick), f"the audit shows the kick with its author: {kick}")
        # End the viewer's session from the sessions list; the viewer's next request is refused.
        admin.find_element(By.CSS_SELECTOR, 'nav [data-page="account"]').click()
        # The table is drawn again whenever the sessions are read, so the row is found and its button
        # chosen in one step inside the page: an element found before a redraw is gone after it.
        wait.until(lambda d: d.execute_script("""
            for (const r of document.querySelectorAll('#sessions-table tbody tr')) {
                const cell = r.querySelector('td');
                if (cell && cell.textContent === 'vi') {
                    // Pressed after the script returns: the button asks for a confirmation.
                    const button = r.querySelector('button.end-session');
                    setTimeout(() => button.click(), 0);
                    return true;
                }
            }
            return false;"""))
        wait.until(EC.alert_is_present()).accept()
        wait.until(lambda d: d.find_element(By.ID, "sessions-result").text == "Session ended.")
        status = viewer.execute_async_script("""
            const done = arguments[arguments.length - 1];
            fetch('/api/state').then(r => done(r.status));""")
        check(status == 401, f"the ended session is refused at its next request (got {status})")
    finally:
        for d in drivers:
            d.quit()
        console.send_signal(signal.SIGTERM)
        out, _ = console.communicate(timeout=20)
        shutil.rmtree(work, ignore_errors=True)
    calls = [line for line in out.splitlines() if line.startswith("call ")]
    check(any(c.startswith("call kick 9 tank in conquest by ada") for c in calls), f"the backend got the kick: {calls}")
    check(any(c.startswith("call policy") and '"tank":1' in c and c.endswith("by ada") for c in calls),
          "the backend got the policy change from ada")
    print(f"{len(failures)} failed" if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

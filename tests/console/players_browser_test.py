#!/usr/bin/python3
"""The player registry's pages of the real veltrask-headless's console in a real browser (Debian's chromium
through chromedriver and Selenium), with the game-server simulator: a moderator searches a player on the
Players page, opens his page from the result, adds a note that holds markup (shown as text), watches him;
when he leaves and joins again, the join notice arrives on the open page without a reload, and his row in
the live table links to his page and carries the watched and noted marks. The server page draws the
chart of the last 24 hours. Screenshots of the Players page and a player's page go to --shots.

usage: players_browser_test.py BIN_DIR [--shots DIR]
"""
import hashlib
import json
import os
import re
import socket
import sys
import time

from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions as EC
from selenium.webdriver.support.ui import WebDriverWait

from browser_test import browser, log_in, page_problems, run_with_tool
from tool_console_test import Session
from tool_rig import ToolRig, wait_for

PASSWORD = "moderator password 7"
NOTE = "<img src=x onerror=\"document.title='pwned'\"> camps the <b>tank</b> spawn"
# The steps at which Harrow leaves and joins again: far beyond what the tool's polls reach in the test's
# time, so that the test brings each into force when it is ready for it.
LEAVES, RETURNS = 40, 100


def bring_step(rig, step):
    """Brings the simulator's step `step` into force now. Its step counter runs over the `bf2cc si` requests of
    every connection: a connection of the test's own asks for the server information until the simulator's
    log says that step (or a later one) is in force."""
    with open(os.path.join(rig.work, "scenario.json")) as f:
        password = json.load(f)["password"]
    with open(rig.store) as f:
        port = int(json.load(f)["port"])

    def in_force():
        steps = re.findall(r"\] step (\d+) in force", rig.sim_text())
        return int(steps[-1]) if steps else 0

    with socket.create_connection(("127.0.0.1", port), timeout=10) as sock:
        received = b""

        def read_until(marker):
            """What came up to the marker (left out), the rest kept for the next read."""
            nonlocal received
            while marker not in received:
                chunk = sock.recv(65536)
                if not chunk:
                    raise AssertionError(f"the simulator closed the test's connection: {received!r}")
                received += chunk
            head, _, received = received.partition(marker)
            return head

        seed = re.search(rb"Digest seed: (\S+)", read_until(b"\n\n")).group(1)
        sock.sendall(b"\x02login " + hashlib.md5(seed + password.encode()).hexdigest().encode() + b"\n")
        reply = read_until(b"\x04")
        if b"Authentication successful" not in reply:
            raise AssertionError(f"the test's login to the simulator: {reply!r}")
        # The tool's own polls move the counter too: asked for in rounds until the log shows the step.
        deadline = time.monotonic() + 20
        while in_force() < step:
            if time.monotonic() > deadline:
                raise AssertionError(f"step {step} never came into force (step {in_force()})")
            for _ in range(step - in_force()):
                sock.sendall(b"\x02bf2cc si\n")
                read_until(b"\x04")


def players_pages(args, check, held):
    everyone = [
        {"id": 0, "name": "Kestrel", "team": 1, "score": 18, "profile_id": "1001"},
        {"id": 7, "name": "Harrow", "team": 2, "score": 3, "profile_id": "1007"},
        {"id": 9, "name": "Sabre", "team": 2, "kit": "Recon", "vehicle": "as_tank", "vehicle_type": 0,
         "profile_id": "1009"},
        {"id": 12, "name": "Walker", "team": 2, "score": 42, "profile_id": "1012"},
    ]
    # Harrow plays until the test has watched him, then leaves, and joins again once the tool has seen a list
    # without him (the test brings each step into force).
    steps = [{} for _ in range(RETURNS)]
    steps[LEAVES - 1] = {"remove_players": [7]}
    steps[RETURNS - 1] = {"players": everyone}
    scenario = {"server": {"name": "Veltrask Practice", "game_mode": "gpm_cq", "map": "suez_canal",
                           "max_players": 32}, "players": everyone, "steps": steps}
    rig = ToolRig(args.bin, scenario, {"annonce": "No tanks in conquest", "conquest": 1, "tank": 1},
                  [("mo", "moderator", PASSWORD)])
    held.append(rig)
    driver = browser(1280, 900)
    held.append(driver)
    wait = WebDriverWait(driver, 40)
    log_in(driver, rig.url, "mo", PASSWORD)
    wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, '#players tr[data-player="9"] a.player-link'))
    check(True, "a known player's name in the live table links to his page")

    # The Players page: the search, a row opening the player's page.
    driver.find_element(By.CSS_SELECTOR, 'nav [data-page="players-page"]').click()
    box = wait.until(EC.visibility_of_element_located((By.ID, "players-q")))
    box.send_keys("harr")
    wait.until(lambda d: [r.get_attribute("data-profile") for r in
                          d.find_elements(By.CSS_SELECTOR, "#players-found tbody tr")] == ["1007"])
    check(True, "the search for 'harr' finds Harrow alone")
    box.clear()
    driver.find_element(By.CSS_SELECTOR, "#players-form button").click()
    wait.until(lambda d: len(d.find_elements(By.CSS_SELECTOR, "#players-found tbody tr")) == 4)
    if args.shots:
        driver.save_screenshot(os.path.join(args.shots, "console-players-page.png"))
    box.send_keys("harr")
    wait.until(lambda d: len(d.find_elements(By.CSS_SELECTOR, "#players-found tbody tr")) == 1)
    driver.find_element(By.CSS_SELECTOR, '#players-found tr[data-profile="1007"] td:nth-child(4)').click()
    wait.until(lambda d: d.find_element(By.ID, "player-name").text == "Harrow")
    check(driver.find_element(By.ID, "player-profile").text == "1007" and
          len(driver.find_elements(By.CSS_SELECTOR, "#player-sessions tbody tr")) == 1,
          "his page: his profile and his session")

    # A note with markup: kept and shown as text, no element made of it.
    driver.find_element(By.ID, "note-text").send_keys(NOTE)
    driver.find_element(By.CSS_SELECTOR, "#note-form button").click()
    wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, "#player-notes .note-text"))
    shown = driver.find_element(By.CSS_SELECTOR, "#player-notes .note-text").text
    check(shown == NOTE and not driver.find_elements(By.CSS_SELECTOR, "#player-notes img, #player-notes b")
          and driver.title != "pwned", f"the note is shown as text ({shown!r})")

    # The watch: a reason is needed, then it is set.
    driver.find_element(By.ID, "flag-watch").click()
    driver.find_element(By.CSS_SELECTOR, "#flags-form button").click()
    refused = wait.until(lambda d: d.find_element(By.ID, "player-flags-result").text)
    check("reason" in refused, f"a watch without a reason is refused ({refused})")
    driver.find_element(By.ID, "flag-reason").send_keys("teamkills on the tank spawn")
    driver.find_element(By.CSS_SELECTOR, "#flags-form button").click()
    wait.until(lambda d: d.find_element(By.ID, "player-watch").text.startswith("watched"))
    check("teamkills on the tank spawn" in driver.find_element(By.ID, "player-watch").text and
          driver.find_elements(By.CSS_SELECTOR, "#player-marks .mark-watch"), "he is watched, with the reason")
    if args.shots:
        driver.execute_script("window.scrollTo(0, 0)")
        driver.save_screenshot(os.path.join(args.shots, "console-player.png"))

    # He leaves; once the tool's list no longer shows him, he joins again: the notice arrives on the open
    # page, and his row carries the marks.
    bring_step(rig, LEAVES)
    api = Session(rig.port, "mo", PASSWORD)
    wait_for("Harrow gone from the live state",
             lambda: all(p["profile"] != "1007" for p in api.get("/api/state")["players"]))
    bring_step(rig, RETURNS)
    notice = WebDriverWait(driver, 60).until(
        lambda d: d.find_elements(By.CSS_SELECTOR, "#notices .notice"))[0].text
    check("Harrow" in notice and "teamkills on the tank spawn" in notice and "mo" in notice,
          f"the watched player's join notice arrives live ({notice!r})")
    driver.find_element(By.CSS_SELECTOR, 'nav [data-page="server"]').click()
    marks = wait.until(lambda d: d.execute_script("""
        const r = document.querySelector('#players tr[data-player="7"]');
        const m = r ? Array.from(r.querySelectorAll('.mark')).map(e => e.innerText) : [];
        return m.includes('watched') && m.includes('noted') ? m : null;"""))
    check(True, f"his row in the live table: {marks}")
    driver.find_element(By.CSS_SELECTOR, '#players tr[data-player="7"] a.player-link').click()
    wait.until(lambda d: d.find_element(By.ID, "player-name").text == "Harrow" and
               len(d.find_elements(By.CSS_SELECTOR, "#player-sessions tbody tr")) == 2)
    check(True, "his name opens his page, with his two sessions")
    driver.find_element(By.CSS_SELECTOR, 'nav [data-page="server"]').click()
    bars = wait.until(lambda d: d.find_element(By.ID, "history-chart").get_attribute("data-buckets"))
    check(bars == "24", f"the chart of the last 24 hours is drawn ({bars} hours)")
    problems = page_problems(driver)
    check(not problems, f"no policy violation nor script error: {problems}")


if __name__ == "__main__":
    sys.exit(run_with_tool(players_pages))

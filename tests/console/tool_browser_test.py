#!/usr/bin/python3
"""The console of the real veltrask-headless in a real browser (Debian's chromium through chromedriver and
Selenium), with the game-server simulator: an admin logs in with the keyboard, sees the simulator's players
appear, sees the tank driver's warning arrive in the journal feed without reloading, kicks a player from the
table through the confirmation (the simulator's log has the kick), forbids jeeps on the policy page and sees
the jeep driver warned next; a viewer sees no action button and the API answers 403 to his kick.
Screenshots of the players and policy pages go to the folder given with --shots.

usage: tool_browser_test.py BIN_DIR [--shots DIR]
"""
import os
import sys

from selenium.common.exceptions import StaleElementReferenceException
from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions as EC
from selenium.webdriver.support.ui import WebDriverWait

from browser_test import browser, log_in, page_problems, run_with_tool
from tool_rig import ToolRig, wait_for

ADMIN_PASSWORD = "correct horse battery"
VIEWER_PASSWORD = "viewer password 1"


# The tables are drawn again with every move of the live state, so they are read in one script, and a
# button is clicked again when the row it was found in has just been replaced.
def journal_rows(driver):
    return driver.execute_script("""return Array.from(document.querySelectorAll('#journal-table tbody tr'))
        .map(r => [r.dataset.event, r.innerText]);""")


def player_row(driver, player):
    return driver.execute_script("""const r = document.querySelector('tr[data-player="' + arguments[0] + '"]');
        return r ? [r.innerText, r.className] : null;""", player)


def click(driver, css):
    for _ in range(20):
        try:
            driver.find_element(By.CSS_SELECTOR, css).click()
            return
        except StaleElementReferenceException:
            continue
    raise AssertionError("could not click " + css)


def tool_pages(args, check, held):
    scenario = {
        "server": {"name": "Veltrask Practice", "game_mode": "gpm_cq", "map": "suez_canal", "max_players": 32},
        "players": [
            {"id": 0, "name": "Kestrel", "team": 1, "score": 18},
            {"id": 9, "name": "Sabre", "team": 2, "kit": "Recon", "vehicle": "as_tank", "vehicle_type": 0},
            {"id": 12, "name": "Walker", "team": 2, "score": 42},
            {"id": 14, "name": "Rook", "team": 1, "score": 9, "vehicle": "eu_fav", "vehicle_type": 0},
        ],
    }
    policy = {"annonce": "No tanks in conquest", "conquest": 1, "tank": 1}
    rig = ToolRig(args.bin, scenario, policy,
                  [("ada", "admin", ADMIN_PASSWORD), ("vi", "viewer", VIEWER_PASSWORD)])
    held.append(rig)
    admin = browser(1280, 900)
    held.append(admin)
    wait = WebDriverWait(admin, 30)
    log_in(admin, rig.url, "ada", ADMIN_PASSWORD)
    wait.until(lambda d: len(d.find_elements(By.CSS_SELECTOR, "#players tbody tr")) == 4)
    names = sorted(admin.execute_script(
        "return Array.from(document.querySelectorAll('#players tbody tr td:nth-child(2)')).map(e => e.innerText)"))
    check(names == ["Kestrel", "Rook", "Sabre", "Walker"], f"the simulator's players appear ({names})")
    check(admin.find_element(By.ID, "s-name").text == "Veltrask Practice"
          and admin.find_element(By.ID, "s-connection").text.startswith("monitoring"),
          "the server's name and the connection are shown")
    # The tank driver's warning: his row's state, and the live feed without a reload.
    row = wait.until(lambda d: (lambda r: r if r and "warning 1/1" in r[0] else None)(player_row(d, "9")))
    check("state-warned" in row[1], f"the tank driver's row: {row}")
    admin.find_element(By.CSS_SELECTOR, 'nav [data-page="journal"]').click()
    warned = wait.until(lambda d: [t for e, t in journal_rows(d) if e == "warn" and "Sabre" in t])
    check(len(warned) >= 1, f"the tank driver's warning arrived in the feed without reloading ({warned})")
    admin.find_element(By.CSS_SELECTOR, 'nav [data-page="server"]').click()
    wait.until(lambda d: d.find_element(By.ID, "s-poll").text.endswith("s ago"))
    if args.shots:
        admin.save_screenshot(os.path.join(args.shots, "console-players.png"))

    # Kick Walker from the table, through the confirmation: the simulator has the kick.
    click(admin, 'tr[data-player="12"] button.danger')
    prompt = wait.until(EC.alert_is_present())
    prompt.send_keys("Spawn camping")
    prompt.accept()
    wait.until(lambda d: player_row(d, "12") is None)
    log = wait_for("the kick at the simulator", lambda: (lambda t: t if "player 12 kicked" in t else None)(
        rig.sim_text()))
    check("kick  12 'Spawn camping'" in log, "the simulator got the kick with its reason")
    check("kick" in admin.find_element(By.ID, "server-result").text, "the page confirms the kick")

    # Jeeps forbidden on the policy page: saved, and the jeep driver warned at the next poll.
    check("sendplayerchat 14" not in rig.sim_text(), "the jeep driver is left alone while jeeps are allowed")
    admin.find_element(By.CSS_SELECTOR, 'nav [data-page="policy"]').click()
    wait.until(EC.visibility_of_element_located((By.ID, "p-jeep")))
    wait.until(lambda d: d.find_element(By.ID, "p-annonce").get_attribute("value") != "")
    box = admin.find_element(By.ID, "p-jeep")
    check(not box.is_selected() and admin.find_element(By.ID, "p-tank").is_selected(),
          "tanks are forbidden in conquest, jeeps allowed at first")
    box.click()
    admin.find_element(By.ID, "policy-save").click()
    wait.until(EC.alert_is_present()).accept()
    result = wait.until(lambda d: d.find_element(By.ID, "policy-result").text)
    check(result == "Saved.", f"the policy with jeeps forbidden is saved ({result})")
    if args.shots:
        admin.execute_script("window.scrollTo(0, 0)")
        admin.save_screenshot(os.path.join(args.shots, "console-policy.png"))
    wait_for("the jeep driver's warning", lambda: "sendplayerchat 14" in rig.sim_text())
    admin.find_element(By.CSS_SELECTOR, 'nav [data-page="journal"]').click()
    rook = wait.until(lambda d: [t for e, t in journal_rows(d) if e == "warn" and "Rook" in t])
    check(len(rook) >= 1, f"the jeep driver's warning in the feed ({rook})")
    changed = [t for e, t in journal_rows(admin) if e == "settings_changed"]
    check(len(changed) == 1 and "ada" in changed[0], f"the change is in the feed with its account ({changed})")

    # The viewer: no action buttons, and the API refuses his kick.
    viewer = browser(390, 844, phone=True)
    held.append(viewer)
    log_in(viewer, rig.url, "vi", VIEWER_PASSWORD)
    WebDriverWait(viewer, 30).until(lambda d: len(d.find_elements(By.CSS_SELECTOR, "#players tbody tr")) == 3)
    visible = viewer.execute_script("""return Array.from(document.querySelectorAll(
        '#players button, #connect, #disconnect, #say-form button, #policy-save, #exempt-form button'))
        .filter(b => b.getClientRects().length > 0).map(b => b.innerText);""")
    click(admin, 'nav [data-page="server"]')
    buttons = admin.execute_script("""return Array.from(document.querySelectorAll('#players button'))
        .filter(b => b.getClientRects().length > 0).length;""")
    check(not visible and buttons > 0, f"a viewer sees no action button ({visible}), the admin does ({buttons})")
    status = viewer.execute_async_script("""
        const done = arguments[arguments.length - 1];
        fetch('/api/session').then(r => r.json()).then(s =>
          fetch('/api/players/0/kick', {method: 'POST', headers: {'X-Veltrask-CSRF': s.csrf,
            'Content-Type': 'application/json'}, body: '{}'})).then(r => done(r.status));""")
    check(status == 403, f"the API answers a viewer's kick with 403 (got {status})")
    check("player 0 kicked" not in rig.sim_text(), "the viewer's kick never reached the game server")
    for name, d in (("admin", admin), ("viewer", viewer)):
        problems = page_problems(d)
        check(not problems, f"the {name}'s console has no policy violation nor script error: {problems}")


if __name__ == "__main__":
    sys.exit(run_with_tool(tool_pages))

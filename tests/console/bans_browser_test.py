#!/usr/bin/python3
"""The bans' pages of the real veltrask-headless's console in a real browser (Debian's chromium through
chromedriver and Selenium), with the game-server simulator. A ban issued from the command line while the
tool runs is on the Bans page without a Lift button for the moderator; the moderator bans a tank driver
from his live row with a template (the permanent one is an admin's only), through the confirmation, and the
simulator's recorded wire has the ban kick with the template's reason; the Bans page lists the ban with the
player's link, the reason as text and the time left; a ban by profile id shows the refusal of profile 0
beside its field and says plainly that a player already banned is banned; the moderator lifts his ban with
the confirmation and it moves to the lifted ones; an admin's ban made elsewhere arrives on the open page; the
player's page shows his ban and opens the dialog for him. A viewer sees the bans and no button to ban or lift. Screenshots of the ban dialog and the Bans page go to --shots.

usage: bans_browser_test.py BIN_DIR [--shots DIR]
"""
import os
import subprocess
import sys

from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions as EC
from selenium.webdriver.support.ui import Select, WebDriverWait

from browser_test import browser, log_in, page_problems, run_with_tool
from tool_browser_test import click
from tool_console_test import Session
from tool_rig import ToolRig, wait_for

MODERATOR = "moderator password 7"
VIEWER = "viewer password 12"
ADMIN = "admin password 3456"
TEMPLATE_REASON = "Tank camping <b>again</b>"


def texts(driver, css):
    return driver.execute_script(
        "return Array.from(document.querySelectorAll(arguments[0])).map(e => e.innerText)", css)


def ban_rows(driver, table):
    """The rows of a bans table: profile -> [cell texts], and the profiles whose row has a Lift button."""
    return driver.execute_script("""
        const rows = Array.from(document.querySelectorAll('#' + arguments[0] + ' tbody tr'));
        return [Object.fromEntries(rows.map(r => [r.dataset.profile,
                    Array.from(r.cells).map(c => c.innerText)])),
                rows.filter(r => r.querySelector('button.lift')).map(r => r.dataset.profile)];""", table)


def bans_pages(args, check, held):
    scenario = {
        "server": {"name": "Veltrask Practice", "game_mode": "gpm_cq", "map": "suez_canal", "max_players": 32},
        "players": [
            {"id": 0, "name": "Kestrel", "team": 1, "score": 18, "profile_id": "1001"},
            {"id": 9, "name": "Sabre", "team": 2, "kit": "Recon", "vehicle": "as_tank", "vehicle_type": 0,
             "profile_id": "1009"},
            {"id": 12, "name": "Walker", "team": 2, "score": 42, "profile_id": "1012"},
        ],
    }
    # Nothing forbidden: every kick on the wire is a ban's.
    policy = {"ban_templates": ["60|1 hour|" + TEMPLATE_REASON, "1440|1 day|", "0|permanent|Cheating"]}
    rig = ToolRig(args.bin, scenario, policy, [("mo", "moderator", MODERATOR), ("vi", "viewer", VIEWER),
                                                  ("ad", "admin", ADMIN)])
    held.append(rig)
    driver = browser(1280, 900)
    held.append(driver)
    wait = WebDriverWait(driver, 30)
    log_in(driver, rig.url, "mo", MODERATOR)
    wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, '#players tr[data-player="12"] a.player-link'))

    # A ban from the command line while the tool runs: Walker is sent away.
    cli = subprocess.run([os.path.join(rig.bin, "veltrask-headless"), "--ban", "1012", "--minutes", "120",
                          "--reason", "Spawn camping"], capture_output=True, text=True, env=rig.env,
                         cwd=os.path.join(rig.work, "run"), timeout=60)
    check(cli.returncode == 0, f"--ban from a second process: {cli.stdout.strip()} {cli.stderr.strip()}")
    wait_for("Walker's ban kick", lambda: "kick  12 'Banned until " in rig.sim_text())

    # The ban dialog from Sabre's live row: the templates, the permanent one for admins only.
    click(driver, '#players tr[data-player="9"] button.ban')
    wait.until(EC.visibility_of_element_located((By.ID, "ban-dialog")))
    wait.until(lambda d: len(d.find_elements(By.CSS_SELECTOR, "#ban-template option")) == 4)
    options = driver.execute_script("""return Array.from(document.querySelectorAll('#ban-template option'))
        .map(o => [o.textContent, o.disabled]);""")
    check(options == [["1 hour: " + TEMPLATE_REASON, False], ["1 day", False],
                      ["permanent: Cheating (admins only)", True], ["Own duration and reason", False]],
          f"the templates, the permanent one not for a moderator: {options}")
    check(driver.find_element(By.ID, "ban-permanent").get_attribute("disabled") is not None,
          "no permanent ban for a moderator")
    check(not driver.find_element(By.ID, "ban-key-hash").is_displayed(), "no key hash ban for a moderator")
    Select(driver.find_element(By.ID, "ban-template")).select_by_index(1)
    check(driver.find_element(By.ID, "ban-amount").get_attribute("value") == "1" and
          driver.find_element(By.ID, "ban-unit").get_attribute("value") == "1440" and
          driver.find_element(By.ID, "ban-reason").get_attribute("value") == "",
          "the 1 day template sets the duration and takes the other template's reason away")
    Select(driver.find_element(By.ID, "ban-template")).select_by_index(0)
    check(driver.find_element(By.ID, "ban-who").text == "Sabre (profile 1009)" and
          driver.find_element(By.ID, "ban-reason").get_attribute("value") == TEMPLATE_REASON and
          driver.find_element(By.ID, "ban-amount").get_attribute("value") == "1" and
          driver.find_element(By.ID, "ban-unit").get_attribute("value") == "60",
          "the 1 hour template fills the duration and the reason")
    if args.shots:
        driver.save_screenshot(os.path.join(args.shots, "console-ban-dialog.png"))
    driver.find_element(By.ID, "ban-submit").click()
    summary = wait.until(EC.visibility_of_element_located((By.ID, "ban-summary"))).text
    check(summary.startswith("Ban Sabre (profile 1009) for 1 hour, until about ") and TEMPLATE_REASON in summary,
          f"the confirmation says what it will do ({summary!r})")
    check("kick  9 " not in rig.sim_text(), "nothing reaches the game server before the confirmation")
    driver.find_element(By.ID, "ban-submit").click()
    said = wait.until(lambda d: d.find_element(By.ID, "ban-result").text)
    check(said.startswith("Sabre is banned until "), f"the dialog shows the result ({said!r})")
    wire = wait_for("Sabre's ban kick", lambda: [line for line in rig.sim_text().splitlines()
                                                  if "kick  9 'Banned until " in line])
    check(": " + TEMPLATE_REASON + "'" in wire[0],
          f"the kick with the template's reason reached the game server ({wire[0]!r})")
    driver.find_element(By.ID, "ban-cancel").click()

    # The Bans page: both bans, the player's link, the reason as text, a Lift button only on his own.
    driver.find_element(By.CSS_SELECTOR, 'nav [data-page="bans"]').click()
    active, liftable = wait.until(lambda d: (lambda r: r if set(r[0]) == {"1009", "1012"} else None)(
        ban_rows(d, "bans-active")))
    sabre = active["1009"]
    check(sabre[0] == "Sabre" and sabre[2] == TEMPLATE_REASON and sabre[3] == "mo" and
          sabre[6] in ("59 min", "1 h 0 min") and active["1012"][0] == "Walker" and
          active["1012"][3].startswith("cli:") and active["1012"][6].startswith("1 h "),
          f"the active bans with their time left: {active}")
    check(not driver.find_elements(By.CSS_SELECTOR, "#bans-active b"), "the reason is shown as text")
    check(liftable == ["1009"], f"the moderator may lift only his own ban ({liftable})")
    check(driver.find_element(By.CSS_SELECTOR, '#bans-active tr[data-profile="1009"] a.player-link')
          .get_attribute("href").endswith("#player/1009"), "the player links to his page")
    driver.find_element(By.ID, "bans-q").send_keys("TANK")
    check(texts(driver, "#bans-active tbody tr td:nth-child(2)") == ["1009"], "the search finds the tank ban alone")
    driver.find_element(By.ID, "bans-q").clear()
    driver.find_element(By.ID, "bans-q").send_keys("cli:")
    check(texts(driver, "#bans-active tbody tr td:nth-child(2)") == ["1012"], "the search by issuer")
    driver.find_element(By.ID, "bans-q").clear()
    driver.find_element(By.CSS_SELECTOR, "#bans-form button[type=submit]").click()
    wait.until(lambda d: len(d.find_elements(By.CSS_SELECTOR, "#bans-active tbody tr")) == 2)

    # A ban by profile id: profile 0 refused beside its field, then one already banned.
    driver.find_element(By.ID, "bans-new").click()
    wait.until(lambda d: len(d.find_elements(By.CSS_SELECTOR, "#ban-template option")) == 4)
    driver.find_element(By.ID, "ban-profile").send_keys("0")
    driver.find_element(By.ID, "ban-submit").click()
    driver.find_element(By.ID, "ban-submit").click()
    beside = wait.until(lambda d: d.find_element(By.CSS_SELECTOR, '[data-ban-error="profile"]').text)
    check(driver.find_element(By.ID, "ban-profile").is_displayed() and
          driver.find_element(By.ID, "ban-result").text == "Not banned: see the reasons beside the fields.",
          f"profile 0 refused beside its field ({beside!r})")
    driver.find_element(By.ID, "ban-profile").clear()
    driver.find_element(By.ID, "ban-profile").send_keys("1009")
    driver.find_element(By.ID, "ban-submit").click()
    driver.find_element(By.ID, "ban-submit").click()
    refused = wait.until(lambda d: (lambda t: t if "already" in t else None)(d.find_element(By.ID, "ban-result").text))
    check(refused == "Not banned: this player already has an active ban: lift it first to issue another.",
          f"a second ban is refused plainly ({refused!r})")
    driver.find_element(By.ID, "ban-cancel").click()

    # Lifting, through the confirmation: the ban moves to the lifted ones.
    driver.find_element(By.CSS_SELECTOR, '#bans-active tr[data-profile="1009"] button.lift').click()
    alert = wait.until(EC.alert_is_present())
    check("Sabre" in alert.text, f"the confirmation names him ({alert.text!r})")
    alert.accept()
    ended = wait.until(lambda d: (lambda r: r if "1009" in r[0] else None)(ban_rows(d, "bans-ended")))[0]
    check(ended["1009"][6].startswith("lifted ") and ended["1009"][6].endswith(" by mo") and
          set(ban_rows(driver, "bans-active")[0]) == {"1012"}, f"lifted, and shown below: {ended}")
    check(driver.find_element(By.ID, "bans-said").text == "The ban of Sabre (profile 1009) is lifted.",
          "the page says so")

    # A ban issued elsewhere (an admin's session, permanent) arrives on the open page through the event stream,
    # without a Lift button for the moderator.
    status, _, _ = Session(rig.port, "ad", ADMIN).request(
        "POST", "/api/bans", {"profile": "1001", "minutes": None, "reason": "Cheating", "key_hash": False})
    check(status == 200, f"an admin's permanent ban through the API ({status})")
    active, liftable = wait.until(lambda d: (lambda r: r if "1001" in r[0] else None)(ban_rows(d, "bans-active")))
    check(active["1001"][3] == "ad" and active["1001"][5:7] == ["permanent", "permanent"] and liftable == [],
          f"it arrives without a reload, not for the moderator to lift: {active}")
    wait_for("Kestrel's ban kick", lambda: "kick  0 'Banned: Cheating'" in rig.sim_text())
    if args.shots:
        driver.save_screenshot(os.path.join(args.shots, "console-bans.png"))

    # His page shows the ban; he may be banned again from there.
    driver.find_element(By.CSS_SELECTOR, '#bans-ended tr[data-profile="1009"] a.player-link').click()
    wait.until(lambda d: d.find_element(By.ID, "player-name").text == "Sabre" and
               d.find_elements(By.CSS_SELECTOR, "#player-bans tbody tr"))
    row = texts(driver, "#player-bans tbody tr")
    check(len(row) == 1 and TEMPLATE_REASON in row[0] and "lifted" in row[0] and
          driver.find_element(By.ID, "player-ban").is_displayed(), f"his page shows his ban ({row})")
    driver.find_element(By.ID, "player-ban").click()
    wait.until(lambda d: len(d.find_elements(By.CSS_SELECTOR, "#ban-template option")) == 4)
    check(driver.find_element(By.ID, "ban-who").text == "Sabre (profile 1009)" and
          not driver.find_element(By.ID, "ban-profile").is_displayed(), "his page's Ban opens the dialog for him")
    driver.find_element(By.ID, "ban-cancel").click()

    # A viewer: the bans, no button to ban or lift.
    driver.find_element(By.ID, "logout").click()
    log_in(driver, rig.url, "vi", VIEWER)
    wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, '#players tr[data-player="0"]'))
    # The rows are drawn again at each poll: their buttons are looked at in one go.
    shown = driver.execute_script("""return [document.querySelectorAll('#players button.ban').length,
        Array.from(document.querySelectorAll('#players button.ban')).filter(b => b.offsetParent).length];""")
    check(shown[0] > 0 and shown[1] == 0, f"a viewer sees no Ban button in the live table ({shown})")
    driver.find_element(By.CSS_SELECTOR, 'nav [data-page="bans"]').click()
    wait.until(lambda d: ban_rows(d, "bans-active")[0])
    check(not ban_rows(driver, "bans-active")[1] and not driver.find_element(By.ID, "bans-new").is_displayed(),
          "a viewer sees the bans and no button")
    problems = page_problems(driver)
    check(not problems, f"no policy violation nor script error: {problems}")


if __name__ == "__main__":
    sys.exit(run_with_tool(bans_pages))

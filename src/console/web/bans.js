// The bans' pages: the Bans page (the active bans with their time left, a search, lifting one; the lifted
// and expired ones below), the ban dialog opened from a live row, a player's page or the Bans page, and a
// player's bans on his page. Names and reasons are outside input: they go in as text, never as HTML.
"use strict";

let bansHeld = { active: [], ended: [] };
let bansTicker = null;
let banTarget = null;   // { profile, name, fixed }: whom the dialog bans
let banAsked = null;    // the request the dialog asks to confirm
let banTemplateList = [];
let banTemplateReason = "";  // the reason the last template chosen put in the field

const BAN_ANSWERS = {
  403: "your role does not allow this",
  409: "this player already has an active ban: lift it first to issue another",
};
const LIFT_ANSWERS = {
  403: "your role does not allow this: a moderator lifts only the bans he issued",
  404: "there is no such ban",
  409: "this ban has already ended (lifted or expired)",
};

function bansError(r, answers) {
  if (r.status === 503) return r.data.error || "the registry is off";
  return answers[r.status] || r.data.error || ("error " + r.status);
}

// A time of a ban as milliseconds: the API's ISO text, or Unix seconds.
function banMs(t) {
  if (t === null || t === undefined || t === "") return null;
  if (typeof t === "number") return t < 1e12 ? t * 1000 : t;
  const ms = Date.parse(t);
  return Number.isNaN(ms) ? null : ms;
}

function banTimeText(t) {
  const ms = banMs(t);
  return ms === null ? "" : new Date(ms).toISOString().replace("T", " ").replace(/:\d\d\.\d+Z$/, " UTC");
}

function bannablePlayer(profile) {
  return /^[0-9]+$/.test(profile || "") && !/^0+$/.test(profile);
}

// "2 d 3 h", "5 h 12 min", "12 min", "under a minute".
function timeLeft(until, nowMs) {
  const end = banMs(until);
  if (end === null) return "permanent";
  const minutes = Math.floor((end - nowMs) / 60000);
  if (end <= nowMs) return "ended";
  if (minutes < 1) return "under a minute";
  const d = Math.floor(minutes / 1440), h = Math.floor((minutes % 1440) / 60), m = minutes % 60;
  if (d > 0) return d + " d " + h + " h";
  if (h > 0) return h + " h " + m + " min";
  return m + " min";
}

// "for 1 hour", "for 3 days", "for 90 minutes", "permanently".
function durationText(minutes) {
  if (minutes === null) return "permanently";
  const unit = (n, word) => "for " + n + " " + word + (n === 1 ? "" : "s");
  if (minutes % 1440 === 0) return unit(minutes / 1440, "day");
  if (minutes % 60 === 0) return unit(minutes / 60, "hour");
  return unit(minutes, "minute");
}

function mayLift(ban) {
  if (!session) return false;
  return session.role === "admin" || (session.role === "moderator" && ban.by === session.user);
}

function banEnded(ban) {
  return ban.lifted ? "lifted " + banTimeText(ban.lifted) + (ban.lifted_by ? " by " + ban.lifted_by : "")
    : "expired " + banTimeText(ban.until);
}

// One ban as a table row: with its player for the Bans page, without him on the player's own page.
function banRow(ban, active, withPlayer) {
  const row = document.createElement("tr");
  row.dataset.ban = ban.id;
  row.dataset.profile = ban.profile;
  if (withPlayer) {
    const player = el("td", null, "name");
    player.appendChild(playerLink(ban.profile, ban.name || ban.profile));
    row.append(player, el("td", ban.profile));
  }
  const reason = el("td", ban.reason, "reason");
  if (ban.key_hash) reason.appendChild(el("span", "key hash too", "mark"));
  row.append(reason, el("td", ban.by), el("td", banTimeText(ban.since)),
    el("td", ban.until === null || ban.until === undefined ? "permanent" : banTimeText(ban.until)));
  // The Bans page has a column of the time left; a player's page says the state in words.
  const left = timeLeft(ban.until, Date.now());
  const inForce = withPlayer ? left : "in force" + (left === "permanent" ? ", permanent" : ", " + left + " left");
  const state = el("td", active ? inForce : banEnded(ban), active ? "left" : "ended");
  row.appendChild(state);
  const actions = el("td", null, "actions");
  if (active && mayLift(ban)) {
    const lift = el("button", "Lift", "lift");
    lift.type = "button";
    lift.addEventListener("click", () => liftBan(ban));
    actions.appendChild(lift);
  }
  row.appendChild(actions);
  return row;
}

function banMatches(ban, q) {
  if (!q) return true;
  return [ban.name, ban.profile, ban.reason, ban.by, ban.lifted_by]
    .some((v) => v !== null && v !== undefined && String(v).toLowerCase().includes(q));
}

function renderBans() {
  const q = $("bans-q").value.trim().toLowerCase();
  const active = bansHeld.active.filter((b) => banMatches(b, q));
  const ended = bansHeld.ended.filter((b) => banMatches(b, q));
  $("bans-active").tBodies[0].replaceChildren(...active.map((b) => banRow(b, true, true)));
  $("bans-ended").tBodies[0].replaceChildren(...ended.map((b) => banRow(b, false, true)));
  $("bans-none").hidden = active.length > 0;
  $("bans-ended-none").hidden = ended.length > 0;
}

async function loadBans() {
  const [a, all] = await Promise.all([api("GET", "/api/bans?active=1"), api("GET", "/api/bans")]);
  const failed = a.status !== 200 ? a : (all.status !== 200 ? all : null);
  $("bans-result").textContent = failed ? bansError(failed, {}) : "";
  if (failed) return;
  const activeIds = new Set(a.data.bans.map((b) => b.id));
  const newest = (x, y) => (banMs(y.since) || 0) - (banMs(x.since) || 0);
  bansHeld = { active: a.data.bans.slice().sort(newest),
    ended: all.data.bans.filter((b) => !activeIds.has(b.id)).sort(newest) };
  renderBans();
}

// While the page is open the time left moves on; a ban that reaches its end is fetched again as ended.
function tickBans() {
  const now = Date.now();
  if (bansHeld.active.some((b) => banMs(b.until) !== null && banMs(b.until) <= now)) { loadBans(); return; }
  for (const row of $("bans-active").tBodies[0].rows) {
    const ban = bansHeld.active.find((b) => String(b.id) === row.dataset.ban);
    if (ban) row.querySelector("td.left").textContent = timeLeft(ban.until, now);
  }
}

async function liftBan(ban) {
  const who = (ban.name || ban.profile) + " (profile " + ban.profile + ")";
  if (!window.confirm("Lift the ban of " + who + "? He may play again at once.")) return;
  const r = await api("POST", "/api/bans/" + encodeURIComponent(ban.id) + "/lift", {});
  const said = r.status === 200 ? "The ban of " + who + " is lifted." : "Not lifted: " + bansError(r, LIFT_ANSWERS);
  $("bans-result").textContent = "";
  $("bans-said").textContent = said;
  $("player-bans-said").textContent = said;
  bansMoved(ban.profile);
}

// A ban issued or lifted, here or elsewhere: the pages that show it are fetched again.
function bansMoved(profile) {
  if (!$("bans").hidden) loadBans();
  if (!$("player-page").hidden && playerShown === profile) loadPlayer();
}

function banRecord(record) {
  if (["ban_added", "ban_lifted", "ban_expired"].includes(record.event)) bansMoved(record.profile);
}

// The player's page: his bans, and the Ban button while he has none in force.
function playerBans(p) {
  const bans = p.bans || [];
  const now = Date.now();
  const isActive = (b) => !b.lifted && (banMs(b.until) === null || banMs(b.until) > now);
  $("player-bans").tBodies[0].replaceChildren(...bans.map((b) => banRow(b, isActive(b), false)));
  $("player-no-bans").hidden = bans.length > 0;
  $("player-ban").hidden = !bannablePlayer(p.profile) || bans.some(isActive);
}

// The dialog. The templates come with the policy; a moderator's longest ban is its moderator_ban_minutes.
function banLimit(policyNow) {
  if (!session || session.role === "admin") return Infinity;
  return Number(policyNow.moderator_ban_minutes) || 1440;
}

function parseTemplate(entry) {
  const m = /^([0-9]+)\|([^|]*)\|(.*)$/.exec(entry);
  if (!m) return null;
  const minutes = Number(m[1]);
  return { minutes: minutes === 0 ? null : minutes, name: m[2], reason: m[3] };
}

function allowedMinutes(minutes, limit) {
  return minutes === null ? limit === Infinity : minutes <= limit;
}

function setBanErrors(errors) {
  for (const e of document.querySelectorAll("#ban-dialog [data-ban-error]"))
    e.textContent = errors[e.dataset.banError] || "";
}

function banStep(confirming) {
  $("ban-edit").hidden = confirming;
  $("ban-confirm").hidden = !confirming;
  $("ban-back").hidden = !confirming;
  $("ban-submit").textContent = confirming ? "Confirm the ban" : "Ban…";
}

async function openBanDialog(target) {
  banTarget = target;
  banAsked = null;
  setBanErrors({});
  $("ban-result").textContent = "";
  $("ban-submit").hidden = false;
  $("ban-cancel").textContent = "Cancel";
  banStep(false);
  $("ban-who").textContent = target.fixed ? target.name + " (profile " + target.profile + ")" : "A player by his profile id, on the server or not";
  $("ban-profile-row").hidden = target.fixed;
  $("ban-profile").value = target.fixed ? target.profile : "";
  $("ban-reason").value = "";
  banTemplateReason = "";
  $("ban-key-hash").checked = false;
  const dialog = $("ban-dialog");
  if (!dialog.open) dialog.showModal();
  const r = await api("GET", "/api/policy");
  const policyNow = r.status === 200 ? r.data : {};
  const limit = banLimit(policyNow);
  banTemplateList = (policyNow.ban_templates || []).map(parseTemplate).filter((t) => t !== null);
  const select = $("ban-template");
  select.replaceChildren();
  banTemplateList.forEach((t, i) => {
    const allowed = allowedMinutes(t.minutes, limit);
    const option = el("option", t.name + (t.reason ? ": " + t.reason : "") + (allowed ? "" : " (admins only)"));
    option.value = String(i);
    option.disabled = !allowed;
    select.appendChild(option);
  });
  const own = el("option", "Own duration and reason");
  own.value = "own";
  select.appendChild(own);
  const first = banTemplateList.findIndex((t) => allowedMinutes(t.minutes, limit));
  select.value = first >= 0 ? String(first) : "own";
  $("ban-permanent").disabled = limit !== Infinity;
  $("ban-limit").textContent = limit === Infinity ? "" : "A moderator's bans last at most " + durationText(limit).replace("for ", "") + ".";
  templateChosen();
  (target.fixed ? $("ban-template") : $("ban-profile")).focus();
}

function showMinutes(minutes) {
  $("ban-permanent").checked = minutes === null;
  if (minutes === null) return;
  const unit = minutes % 1440 === 0 ? 1440 : minutes % 60 === 0 ? 60 : 1;
  $("ban-unit").value = String(unit);
  $("ban-amount").value = String(minutes / unit);
}

// A template sets the duration, and the reason unless the moderator wrote one of his own.
function templateChosen() {
  const t = banTemplateList[Number($("ban-template").value)];
  if ($("ban-template").value !== "own" && t) {
    showMinutes(t.minutes);
    const reason = $("ban-reason");
    if (reason.value === "" || reason.value === banTemplateReason) reason.value = t.reason;
    banTemplateReason = t.reason;
  }
  permanentChosen();
}

function permanentChosen() {
  $("ban-amount").disabled = $("ban-permanent").checked;
  $("ban-unit").disabled = $("ban-permanent").checked;
}

// What the fields ask for, or the members at fault that the page itself can tell.
function banRequest() {
  const profile = $("ban-profile").value.trim();
  let minutes = null;
  const errors = {};
  if (!$("ban-permanent").checked) {
    const amount = $("ban-amount").value.trim();
    if (!/^[0-9]+$/.test(amount) || Number(amount) < 1) errors.minutes = "give a whole number of at least 1, or choose permanent";
    else minutes = Number(amount) * Number($("ban-unit").value);
  }
  return { request: { profile, minutes, reason: $("ban-reason").value, key_hash: $("ban-key-hash").checked }, errors };
}

async function banSubmit(event) {
  event.preventDefault();
  if (banAsked === null) {
    const { request, errors } = banRequest();
    setBanErrors(errors);
    $("ban-result").textContent = "";
    if (Object.keys(errors).length > 0) return;
    banAsked = request;
    const who = banTarget.fixed ? banTarget.name + " (profile " + request.profile + ")" : "profile " + request.profile;
    const until = request.minutes === null ? "" : ", until about " + banTimeText(Date.now() + request.minutes * 60000);
    $("ban-summary").textContent = "Ban " + who + " " + durationText(request.minutes) + until + (request.key_hash ? ", his key hash too" : "") +
      ", with the reason \u201c" + request.reason + "\u201d? If he is on the server he is kicked at once.";
    banStep(true);
    $("ban-submit").focus();
    return;
  }
  const request = banAsked;
  banAsked = null;
  $("ban-submit").disabled = true;
  let r;
  try {
    r = await api("POST", "/api/bans", request);
  } finally {
    $("ban-submit").disabled = false;
  }
  banStep(false);
  if (r.status === 200) {
    const b = r.data;
    $("ban-result").textContent = (b.name || "Profile " + b.profile) + " is banned " +
      (b.until === null || b.until === undefined ? "permanently" : "until " + banTimeText(b.until)) + ".";
    $("ban-edit").hidden = true;
    $("ban-submit").hidden = true;
    $("ban-cancel").textContent = "Close";
    $("ban-cancel").focus();
    bansMoved(b.profile);
    return;
  }
  const errors = (r.status === 422 && r.data.errors) || {};
  setBanErrors(errors);
  const placed = new Set([...document.querySelectorAll("#ban-dialog [data-ban-error]")].map((e) => e.dataset.banError));
  const elsewhere = Object.entries(errors).filter(([m]) => !placed.has(m)).map(([m, t]) => (m ? m + ": " : "") + t);
  $("ban-result").textContent = "Not banned: " + (r.status === 422
    ? (elsewhere.length ? elsewhere.join("; ") : "see the reasons beside the fields")
    : bansError(r, BAN_ANSWERS)) + ".";
}

function banBack() {
  banAsked = null;
  banStep(false);
}

function closeBanDialog() {
  banAsked = null;
  $("ban-dialog").close();
}

// The Ban button of a live row.
function liveBanButton(p) {
  const ban = el("button", "Ban", "danger ban");
  ban.type = "button";
  ban.hidden = !bannablePlayer(p.profile);
  ban.addEventListener("click", () => openBanDialog({ profile: p.profile, name: p.name, fixed: true }));
  return ban;
}

function banPageShown(page) {
  clearInterval(bansTicker);
  bansTicker = null;
  if (page !== "bans") return;
  $("bans-said").textContent = "";
  loadBans();
  bansTicker = setInterval(tickBans, 30000);
}

document.addEventListener("DOMContentLoaded", () => {
  for (const kind of ["input", "search"]) $("bans-q").addEventListener(kind, renderBans);
  $("bans-form").addEventListener("submit", (event) => { event.preventDefault(); loadBans(); });
  $("bans-new").addEventListener("click", () => openBanDialog({ profile: "", name: "", fixed: false }));
  $("player-ban").addEventListener("click", () =>
    openBanDialog({ profile: playerShown, name: $("player-name").textContent, fixed: true }));
  $("ban-form").addEventListener("submit", banSubmit);
  $("ban-template").addEventListener("change", templateChosen);
  $("ban-permanent").addEventListener("change", () => { $("ban-template").value = "own"; permanentChosen(); });
  for (const id of ["ban-amount", "ban-unit"]) $(id).addEventListener("input", () => { $("ban-template").value = "own"; });
  $("ban-back").addEventListener("click", banBack);
  $("ban-cancel").addEventListener("click", closeBanDialog);
  $("ban-dialog").addEventListener("close", () => { banAsked = null; });
});

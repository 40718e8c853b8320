// The Veltrask console's pages: one document whose sections are the login, the server and its players, the
// policy, the journal, the audit and the account (its second factor and sessions). Every text from the server
// or the game goes in as text, never as HTML; the tool's own QR code goes in as parsed SVG.
"use strict";

const MODES = [
  { code: "gpm_cq", name: "Conquest", prefix: "", flag: "conquest" },
  { code: "gpm_ti", name: "Titan", prefix: "t_", flag: "ti" },
  { code: "gpm_coop", name: "Co-op", prefix: "c_", flag: "coop" },
  { code: "gpm_sl", name: "Assault Lines", prefix: "l_", flag: "la" },
  { code: "gpm_sp", name: "Solo", prefix: "s_", flag: "solo" },
];
const CATEGORIES = [
  ["jeep", "Fast attack vehicles"], ["tourelle", "Fixed turrets"], ["nacelle", "Drop pods"], ["tank", "Tanks"],
  ["hcombat", "Gunships"], ["htransport", "Transport aircraft"], ["Meca", "Battle walkers"],
  ["transporteur", "APCs"], ["commandant", "Commander post"], ["titan", "Titan"],
];
const CATEGORY_NAMES = Object.fromEntries(CATEGORIES);
const MODE_NAMES = Object.fromEntries(MODES.map((m) => [m.code, m.name]));
const NUMBERS = ["strikes", "warnings", "warn_interval", "round_grace", "min_players"];
const EVENTS = ["warn", "kick", "would_warn", "would_kick", "exempt", "connect", "login", "login_refused",
  "disconnect", "round_end", "stats_written", "upload_failed", "notified", "notify_failed", "error", "notice",
  "console_login",
  "console_login_failed", "manual_message", "manual_warn", "manual_kick", "settings_changed", "exempt_added",
  "exempt_removed", "watched_joined", "player_note_added", "player_note_deleted", "player_flags_changed",
  "player_erased", "ban_added", "ban_lifted", "ban_expired", "ban_kick", "console_logins_failed", "console_2fa_on", "console_2fa_off", "console_2fa_recovery_used", "console_2fa_reset"];
const ROUND_STATES = { "1": "playing", "2": "end of round", "3": "pre-game", "4": "paused", "5": "restarting" };

const $ = (id) => document.getElementById(id);
let session = null;
let stream = null;
let policy = null;
let latestState = null;
let refetching = false;
let oldestSeq = null;
let auditNext = null;
const shownSeqs = new Set();

function el(tag, text, className) {
  const e = document.createElement(tag);
  if (text !== undefined && text !== null) e.textContent = String(text);
  if (className) e.className = className;
  return e;
}

async function api(method, path, body) {
  const headers = {};
  if (body !== undefined) headers["Content-Type"] = "application/json";
  if (method !== "GET" && session) headers["X-Veltrask-CSRF"] = session.csrf;
  const response = await fetch(path, {
    method, headers, credentials: "same-origin",
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  let data = {};
  try { data = await response.json(); } catch (e) { data = {}; }
  if (response.status === 401 && path !== "/api/login") loggedOut();
  return { status: response.status, data };
}

function show(page) {
  for (const id of ["login", "password", "server", "players-page", "player-page", "bans", "policy", "journal", "audit", "account"])
    $(id).hidden = id !== page;
  for (const tab of document.querySelectorAll("nav .tab"))
    tab.classList.toggle("current", tab.dataset.page === page);
  if (page === "policy") loadPolicy();
  if (page === "journal" && oldestSeq === null) loadJournal(false);
  if (page === "account") loadAccount();
  if (page === "audit") loadAudit(false);
  playerPageShown(page);
  banPageShown(page);
}

function loggedIn(s) {
  session = s;
  document.body.className = "role-" + s.role;
  $("who-name").textContent = s.user;
  $("who-role").textContent = s.role;
  $("who").hidden = false;
  $("nav").hidden = false;
  // An account that must enrol first reaches only its account page until it has.
  if (s.enrol_required) {
    document.body.classList.add("enrol-required");
    show("account");
    $("tfa-status").textContent = "This console asks for a second factor: set it up to go on.";
    return;
  }
  show("server");
  openStream();
}

function loggedOut() {
  session = null;
  if (stream) { stream.close(); stream = null; }
  $("who").hidden = true;
  $("nav").hidden = true;
  document.body.className = "";
  show("login");
  $("login-user").focus();
}

function openStream() {
  if (stream) stream.close();
  stream = new EventSource("/api/events");
  stream.addEventListener("state", (e) => stateEvent(JSON.parse(e.data)));
  stream.onmessage = (e) => {
    const record = JSON.parse(e.data);
    addJournal([record], true);
    watchedJoined(record);
    banRecord(record);
  };
  stream.onopen = () => { $("live").textContent = "live"; };
  stream.onerror = async () => {
    $("live").textContent = "reconnecting...";
    if (stream && stream.readyState === EventSource.CLOSED) {
      const r = await api("GET", "/api/session");
      if (r.status === 200 && session) setTimeout(openStream, 3000);
    }
  };
}

// A stream's first state event is the whole state; the later ones carry what moved since "since": the
// members that moved, and of the players the rows that moved and, when who is listed changed, the order.
// They apply to any state from "since" on; one that starts after the state held means events were
// missed, and the whole state is fetched again.
function stateEvent(data) {
  if (data.since === undefined) { renderState(data); return; }
  if (latestState === null || data.since > latestState.seq) { fetchState(); return; }
  if (data.seq <= latestState.seq) return;
  const next = applyChanges(latestState, data);
  if (next === null) fetchState(); else renderState(next);
}

function applyChanges(state, changes) {
  const next = Object.assign({}, state, { seq: changes.seq });
  for (const member of ["connection", "server", "policy"])
    if (changes[member] !== undefined) next[member] = changes[member];
  if (changes.players) {
    const before = new Map((state.players || []).map((p) => [p.id, p]));
    const moved = new Map(changes.players.changed.map((p) => [p.id, p]));
    const order = changes.players.order || (state.players || []).map((p) => p.id);
    next.players = [];
    for (const id of order) {
      const p = moved.get(id) || before.get(id);
      if (!p) return null;
      next.players.push(p);
    }
  }
  return next;
}

async function fetchState() {
  if (refetching) return;
  refetching = true;
  try {
    const r = await api("GET", "/api/state");
    if (r.status === 200) renderState(r.data);
  } finally {
    refetching = false;
  }
}

// The policy page's names of a category (its stored base name) and of a game mode (the server's code).
function categoryName(base) { return CATEGORY_NAMES[base] || base; }
function modeName(code) { return MODE_NAMES[code] || code; }

function enforcementWords(e, p) {
  if (!e) return { text: "", cls: "" };
  const parts = [];
  let cls = "state-ok";
  const why = e.category ? " for " + categoryName(e.category) : "";
  if (e.exempt) { parts.push("exempt" + (e.category ? " in " + categoryName(e.category) : "")); cls = "state-exempt"; }
  if (e.kicked) { parts.push("kicked" + why); cls = "state-kicked"; }
  else if (e.step > 0) { parts.push("warning " + e.step + "/" + e.of + why); cls = "state-warned"; }
  else if (e.strikes > 0) {
    parts.push("strike " + e.strikes + "/" + ((p && p.strikes) || e.strikes) + why); cls = "state-strike";
  }
  if (e.rehearsed) { parts.push("(rehearsal)"); cls += " state-rehearsed"; }
  return { text: parts.join(" "), cls };
}

function renderState(state) {
  latestState = state;
  const c = state.connection || {};
  const s = state.server || {};
  $("s-connection").textContent = (c.phase || "") + (c.address ? " " + c.address : "");
  $("s-name").textContent = s.name || "";
  $("s-map").textContent = s.map || "";
  $("s-mode").textContent = s.mode || "";
  $("s-state").textContent = ROUND_STATES[s.state] || s.state || "";
  $("s-players").textContent = (s.players !== undefined ? s.players : "") + (s.max ? " / " + s.max : "");
  $("s-poll").textContent = c.last_poll_age_seconds === null || c.last_poll_age_seconds === undefined
    ? "none yet" : c.last_poll_age_seconds + " s ago";
  const body = $("players").tBodies[0];
  body.replaceChildren();
  const players = state.players || [];
  $("no-players").hidden = players.length > 0;
  for (const p of players) {
    const row = document.createElement("tr");
    row.dataset.player = p.id;
    // The enforcement state right after the name: what a phone shows without scrolling.
    row.appendChild(labelled(el("td", p.id), "Id"));
    row.appendChild(labelled(playerNameCell(p), "Name"));
    const words = enforcementWords(p.enforcement, state.policy);
    row.appendChild(labelled(el("td", words.text, "enforcement"), "Enforcement"));
    for (const [key, label] of [["vehicle", "Vehicle"], ["team", "Team"], ["kit", "Kit"], ["score", "Score"],
      ["ping", "Ping"]]) row.appendChild(labelled(el("td", p[key]), label));
    row.className = words.cls;
    const actions = el("td", null, "actions moderator-only");
    const message = el("button", "Message");
    message.type = "button";
    message.addEventListener("click", () => playerAction(p, "message"));
    const warn = el("button", "Warn");
    warn.type = "button";
    warn.addEventListener("click", () => playerAction(p, "warn"));
    const kick = el("button", "Kick", "danger");
    kick.type = "button";
    kick.addEventListener("click", () => playerAction(p, "kick"));
    actions.append(message, warn, kick, liveBanButton(p));
    row.appendChild(actions);
    body.appendChild(row);
  }
}

const ACTION_ANSWERS = { 404: "that player has left", 409: "not connected to the game server", 403: "your role does not allow this" };

async function playerAction(p, action) {
  let body = {};
  if (action === "message") {
    const text = window.prompt("Message to " + p.name);
    if (!text) return;
    body = { text };
  } else if (action === "warn") {
    if (!window.confirm("Warn " + p.name + " with the policy's warning?")) return;
  } else {
    const reason = window.prompt("Kick " + p.name + "? Reason (empty: the policy's warning text)", "");
    if (reason === null) return;
    body = { reason };
  }
  const r = await api("POST", "/api/players/" + encodeURIComponent(p.id) + "/" + action, body);
  $("server-result").textContent = r.status === 200 ? action + ": done for " + p.name
    : action + " failed: " + (ACTION_ANSWERS[r.status] || r.data.error || r.status);
}

function buildGrid() {
  const head = $("grid").tHead.rows[0];
  for (const m of MODES) head.appendChild(el("th", m.name));
  const body = $("grid").tBodies[0];
  const switches = document.createElement("tr");
  switches.appendChild(el("th", "Apply the rules in this mode"));
  for (const m of MODES) {
    const cell = document.createElement("td");
    const box = document.createElement("input");
    box.type = "checkbox";
    box.id = "p-" + m.flag;
    box.title = m.name + ": apply the rules";
    cell.appendChild(box);
    switches.appendChild(cell);
  }
  body.appendChild(switches);
  for (const [base, label] of CATEGORIES) {
    const row = document.createElement("tr");
    row.appendChild(el("td", label));
    for (const m of MODES) {
      const cell = document.createElement("td");
      const box = document.createElement("input");
      box.type = "checkbox";
      box.id = "p-" + m.prefix + base;
      box.title = label + " forbidden in " + m.name;
      cell.appendChild(box);
      row.appendChild(cell);
    }
    body.appendChild(row);
  }
}

function flagMembers() {
  const names = ["autokick", "shadow"];
  for (const m of MODES) {
    names.push(m.flag);
    for (const [base] of CATEGORIES) names.push(m.prefix + base);
  }
  return names;
}

function countAnnonce() {
  const n = [...$("p-annonce").value].length;
  const counter = $("annonce-count");
  counter.textContent = n + " / 128 bytes";
  counter.classList.toggle("over", n > 128);
}

function fillPolicy(p) {
  policy = p;
  for (const name of flagMembers()) if ($("p-" + name)) $("p-" + name).checked = p[name] !== undefined && Number(p[name]) !== 0;
  $("p-annonce").value = p.annonce || "";
  for (const name of NUMBERS) $("p-" + name).value = p[name];
  $("p-webhook_format").value = p.webhook_format || "json";
  $("p-webhook_url").value = "";
  $("p-webhook_secret").value = "";
  $("webhook-url-state").textContent = p.webhook_url_set ? "set (type a new one to replace it)" : "not set";
  $("webhook-secret-state").textContent = p.webhook_secret_set ? "set (type a new one to replace it)" : "not set";
  countAnnonce();
  const list = $("exempt-list");
  list.replaceChildren();
  for (const entry of p.exempt || []) {
    const item = el("li", entry);
    const remove = el("button", "Remove", "moderator-only");
    remove.type = "button";
    remove.addEventListener("click", async () => {
      if (!window.confirm("Remove the exemption " + entry + "?")) return;
      const r = await api("DELETE", "/api/exempt", { entry });
      policyAnswer(r);
    });
    item.append(" ", remove);
    list.appendChild(item);
  }
}

function clearErrors() {
  for (const e of document.querySelectorAll("[data-error-for]")) e.textContent = "";
}

function policyAnswer(r) {
  clearErrors();
  if (r.status === 200) {
    fillPolicy(r.data);
    $("policy-result").textContent = "Saved.";
    return;
  }
  $("policy-result").textContent = r.status === 422 ? "Nothing was changed: see the reasons beside the members."
    : "Not saved: " + (r.data.error || r.status);
  for (const [member, reason] of Object.entries((r.data && r.data.errors) || {})) {
    const place = document.querySelector('[data-error-for="' + CSS.escape(member) + '"]') ||
      document.querySelector('[data-error-for="grid"]');
    place.textContent = (place.textContent ? place.textContent + " " : "") + (member ? member + ": " : "") + reason;
  }
}

async function loadPolicy() {
  const r = await api("GET", "/api/policy");
  if (r.status === 200) fillPolicy(r.data);
}

async function savePolicy(event) {
  event.preventDefault();
  if (!window.confirm("Save the policy? It is in force at once.")) return;
  const change = {};
  for (const name of flagMembers()) change[name] = $("p-" + name).checked ? 1 : 0;
  change.annonce = $("p-annonce").value;
  for (const name of NUMBERS) change[name] = Number($("p-" + name).value);
  change.webhook_format = $("p-webhook_format").value;
  if ($("p-webhook_url").value) change.webhook_url = $("p-webhook_url").value;
  if ($("p-webhook_secret").value) change.webhook_secret = $("p-webhook_secret").value;
  policyAnswer(await api("PUT", "/api/policy", change));
}

// A cell's column name, which a phone shows beside the value when the table becomes cards.
function labelled(cell, label) {
  cell.dataset.label = label;
  return cell;
}

function recordDetails(r) {
  const skip = new Set(["seq", "time", "event", "player", "name"]);
  return Object.entries(r).filter(([k]) => !skip.has(k))
    .map(([k, v]) => k + "=" + (Array.isArray(v) ? v.join(",") : v)).join(" ");
}

// Where an offence was: "Tanks (us_tank) in Conquest on suez_canal, warning 1 of 3".
function offencePlace(r) {
  let place = categoryName(r.category || "");
  if (r.vehicle) place += " (" + r.vehicle + ")";
  if (r.mode) place += " in " + modeName(r.mode);
  if (r.map) place += " on " + r.map;
  if (r.step !== undefined && r.of !== undefined) place += ", warning " + r.step + " of " + r.of;
  return place;
}

// A ban record's end: "until 2027-01-02 22:15 UTC" or "permanently".
function banUntil(r) {
  return !r.until || r.until === "permanent" ? "permanently" : "until " + banTimeText(r.until);
}

// A record as a sentence in the policy page's words; the Player column names whom it concerns.
function recordSentence(r) {
  const said = (t) => "\u201c" + (t || "") + "\u201d" + (r.shortened ? " (shortened)" : "");
  const reason = r.text ? ": " + r.text : "";
  const sentences = {
    warn: () => "warned for " + offencePlace(r),
    kick: () => "kicked for " + offencePlace(r),
    would_warn: () => "would have been warned for " + offencePlace(r) + " (rehearsal)",
    would_kick: () => "would have been kicked for " + offencePlace(r) + " (rehearsal)",
    exempt: () => "spared as exempt: " + offencePlace(r),
    connect: () => r.by ? "asked to connect to the game server" : "connection to the game server opened",
    login: () => "logged in to the game server",
    login_refused: () => "the game server refused the login",
    disconnect: () => (r.by ? "asked to disconnect from the game server" : "disconnected from the game server") + reason,
    round_end: () => "the round ended",
    stats_written: () => "the round's stats were written",
    upload_failed: () => "the upload of the round's stats failed",
    notified: () => "the web service took the round's notification",
    notify_failed: () => "the web service did not take the round's notification" + reason,
    error: () => "error" + reason,
    notice: () => r.text || "",
    console_login: () => "logged in to the console" + (r.address ? " from " + r.address : ""),
    console_login_failed: () => "a console login failed" + (r.address ? " from " + r.address : ""),
    manual_message: () => (r.player ? "message sent: " : "message to everyone: ") + said(r.text),
    manual_warn: () => "warned with the policy's message " + said(r.text),
    manual_kick: () => "kicked: " + said(r.text),
    settings_changed: () => "policy changed (" + (r.members || []).join(", ") + ")",
    exempt_added: () => "exempted " + (r.text || ""),
    exempt_removed: () => "removed the exemption of " + (r.text || ""),
    ban_added: () => "banned " + banUntil(r) + ": " + (r.reason || ""),
    ban_lifted: () => "ban lifted (it was " + banUntil(r) + ": " + (r.reason || "") + ")",
    ban_expired: () => "ban expired: " + (r.reason || ""),
    ban_kick: () => "kicked as banned " + banUntil(r) + ": " + (r.reason || ""),
  };
  return sentences[r.event] ? sentences[r.event]() : recordDetails(r);
}

function journalMatches(r) {
  const event = $("journal-event").value;
  const text = $("journal-text").value.toLowerCase();
  if (event && r.event !== event) return false;
  return !text || JSON.stringify(r).toLowerCase().includes(text);
}

function journalRow(r) {
  const row = document.createElement("tr");
  row.dataset.seq = r.seq;
  row.dataset.event = r.event;
  row.appendChild(el("td", r.seq));
  row.appendChild(el("td", (r.time || "").replace("T", " ").replace("Z", "")));
  row.appendChild(el("td", r.event));
  row.appendChild(el("td", r.name ? r.name + (r.player ? " (" + r.player + ")" : "") : (r.by || "")));
  // The sentence, with the raw record a click away.
  const details = document.createElement("details");
  details.appendChild(el("summary", recordSentence(r)));
  details.appendChild(el("code", recordDetails(r), "raw"));
  const cell = el("td", null, "details");
  cell.appendChild(details);
  row.appendChild(cell);
  row.hidden = !journalMatches(r);
  return row;
}

function addJournal(records, live) {
  const body = $("journal-table").tBodies[0];
  for (const r of records) {
    if (shownSeqs.has(r.seq)) continue;
    shownSeqs.add(r.seq);
    if (live) body.insertBefore(journalRow(r), body.firstChild);
    else body.appendChild(journalRow(r));
    if (!live && (oldestSeq === null || r.seq < oldestSeq)) oldestSeq = r.seq;
    if (live) $("live").textContent = "live: " + r.event + (r.name ? " " + r.name : "");
  }
}

async function loadJournal(older) {
  let path = "/api/journal?limit=100";
  if (older && oldestSeq !== null) path += "&before=" + oldestSeq;
  const r = await api("GET", path);
  if (r.status !== 200) return;
  if (!older && oldestSeq === null && r.data.records.length === 0) oldestSeq = 0;
  addJournal(r.data.records, false);
  $("journal-older").disabled = r.data.records.length === 0;
}

function filterJournal() {
  for (const row of $("journal-table").tBodies[0].rows) {
    const text = $("journal-text").value.toLowerCase();
    const event = $("journal-event").value;
    row.hidden = (event && row.dataset.event !== event) || (text && !row.textContent.toLowerCase().includes(text));
  }
}

function when(ms) {
  return new Date(ms).toISOString().replace("T", " ").replace(/\..*/, "");
}

// The QR code is the tool's own SVG: parsed as SVG, never as HTML, and only squares and a path taken.
function qrImage(svgText) {
  const doc = new DOMParser().parseFromString(svgText, "image/svg+xml");
  const svg = doc.documentElement;
  if (svg.nodeName !== "svg") return el("p", "(no QR code)");
  for (const child of Array.from(svg.children)) if (!["rect", "path"].includes(child.nodeName)) child.remove();
  return document.importNode(svg, true);
}

async function loadAccount() {
  const s = await api("GET", "/api/session");
  if (s.status !== 200) return;
  const on = s.data.second_factor === true;
  if (!s.data.enrol_required) $("tfa-status").textContent = on ? "The second factor is on." : "No second factor yet.";
  $("tfa-begin").textContent = on ? "Set up a new second factor" : "Set up a second factor";
  $("tfa-off-form").hidden = !on;
  if (s.data.enrol_required) { $("sessions-table").hidden = true; $("sessions-others").hidden = true; return; }
  $("sessions-table").hidden = false;
  $("sessions-others").hidden = false;
  loadSessions();
}

async function loadSessions() {
  const r = await api("GET", "/api/sessions");
  if (r.status !== 200) return;
  const body = $("sessions-table").tBodies[0];
  body.replaceChildren();
  for (const x of r.data.sessions) {
    const row = document.createElement("tr");
    row.dataset.id = x.id;
    for (const v of [x.user, when(x.started), when(x.last_active), x.address, x.browser]) row.appendChild(el("td", v));
    const cell = el("td");
    if (x.current) cell.textContent = "this one";
    else {
      const end = el("button", "End", "end-session");
      end.type = "button";
      end.addEventListener("click", async () => {
        if (!window.confirm("End this session of " + x.user + "?")) return;
        const e = await api("DELETE", "/api/sessions/" + encodeURIComponent(x.id));
        $("sessions-result").textContent = e.status === 200 ? "Session ended." : (e.data.error || e.status);
        loadSessions();
      });
      cell.appendChild(end);
    }
    row.appendChild(cell);
    body.appendChild(row);
  }
}

function auditQuery() {
  const q = new URLSearchParams();
  for (const [key, id] of [["by", "audit-by"], ["player", "audit-player"], ["action", "audit-action"]])
    if ($(id).value) q.set(key, $(id).value);
  return q;
}

async function loadAudit(older) {
  const q = auditQuery();
  if (older && auditNext !== null) q.set("before", auditNext);
  $("audit-csv").href = "/api/audit.csv?" + auditQuery().toString();
  const r = await api("GET", "/api/audit?" + q.toString());
  if (r.status !== 200) return;
  const body = $("audit-table").tBodies[0];
  if (!older) body.replaceChildren();
  for (const x of r.data.records) {
    const row = document.createElement("tr");
    row.dataset.event = x.event;
    const player = x.name ? x.name + (x.player ? " (" + x.player + ")" : "") : "";
    for (const v of [x.seq, (x.time || "").replace("T", " ").replace("Z", ""), x.event, x.by || "", player, recordDetails(x)])
      row.appendChild(el("td", v));
    body.appendChild(row);
  }
  auditNext = r.data.next === undefined ? null : r.data.next;
  $("audit-older").disabled = auditNext === null;
}

async function start() {
  buildGrid();
  for (const e of EVENTS) $("journal-event").appendChild(el("option", e));
  for (const tab of document.querySelectorAll("nav .tab")) tab.addEventListener("click", () => show(tab.dataset.page));
  $("login-form").addEventListener("submit", async (event) => {
    event.preventDefault();
    $("login-error").textContent = "";
    $("login-hint").textContent = "";
    const login = { user: $("login-user").value, password: $("login-password").value };
    if (!$("login-code-row").hidden && $("login-code").value) login.code = $("login-code").value.trim();
    const r = await api("POST", "/api/login", login);
    $("login-code").value = "";
    if (r.status === 200) {
      $("login-password").value = "";
      $("login-code-row").hidden = true;
      // The session's first look at itself also brings this browser's device cookie.
      const s = await api("GET", "/api/session");
      loggedIn(s.status === 200 ? s.data : r.data);
      return;
    }
    if (r.status === 401 && r.data.second_factor === "totp") {
      $("login-code-row").hidden = false;
      $("login-code").focus();
      $("login-error").textContent = r.data.error ? "Wrong or already used code." : "Enter the code from your app, or a recovery code.";
      return;
    }
    $("login-password").value = "";
    $("login-error").textContent = r.status === 429 ? "Too many failed logins: wait a moment." :
      r.status === 503 ? "Too many logins at once: try again in a moment." : "Wrong name or password.";
    if (r.data.hint) $("login-hint").textContent = r.data.hint;
  });
  $("logout").addEventListener("click", async () => { await api("POST", "/api/logout", {}); loggedOut(); });
  $("password-open").addEventListener("click", () => show("password"));
  $("password-cancel").addEventListener("click", () => show("server"));
  $("password-form").addEventListener("submit", async (event) => {
    event.preventDefault();
    const r = await api("POST", "/api/password", { old: $("password-old").value, new: $("password-new").value });
    $("password-old").value = "";
    $("password-new").value = "";
    const errors = (r.data && r.data.errors) || {};
    $("password-result").textContent = r.status === 200 ? "Password changed." : (errors.old || errors.new || r.data.error || "Not changed.");
  });
  $("connect").addEventListener("click", async () => {
    const r = await api("POST", "/api/connection", { action: "connect" });
    $("server-result").textContent = r.status === 200 ? "Connecting..." : (r.data.error || r.status);
  });
  $("disconnect").addEventListener("click", async () => {
    if (!window.confirm("Disconnect from the game server? The policy is not enforced while disconnected.")) return;
    const r = await api("POST", "/api/connection", { action: "disconnect" });
    $("server-result").textContent = r.status === 200 ? "Disconnected." : (r.data.error || r.status);
  });
  $("say-form").addEventListener("submit", async (event) => {
    event.preventDefault();
    const r = await api("POST", "/api/message", { text: $("say-text").value });
    $("server-result").textContent = r.status === 200 ? "Message sent." : "Not sent: " + (ACTION_ANSWERS[r.status] || r.data.error || r.status);
    if (r.status === 200) $("say-text").value = "";
  });
  $("policy-form").addEventListener("submit", savePolicy);
  $("p-annonce").addEventListener("input", countAnnonce);
  $("exempt-form").addEventListener("submit", async (event) => {
    event.preventDefault();
    const r = await api("POST", "/api/exempt", { entry: $("exempt-entry").value });
    if (r.status === 200) $("exempt-entry").value = "";
    policyAnswer(r);
  });
  $("journal-older").addEventListener("click", () => loadJournal(true));
  $("tfa-begin").addEventListener("click", async () => {
    const r = await api("POST", "/api/account/2fa", {});
    if (r.status !== 200) { $("tfa-result").textContent = r.data.error || r.status; return; }
    $("tfa-secret").textContent = r.data.secret;
    $("tfa-qr").replaceChildren(qrImage(r.data.qr_svg));
    $("tfa-enrol").hidden = false;
    $("tfa-recovery-box").hidden = true;
    $("tfa-code").focus();
  });
  $("tfa-confirm-form").addEventListener("submit", async (event) => {
    event.preventDefault();
    const r = await api("POST", "/api/account/2fa/confirm", { code: $("tfa-code").value.trim() });
    $("tfa-code").value = "";
    if (r.status !== 200) { $("tfa-result").textContent = "Not a current code of that secret."; return; }
    $("tfa-enrol").hidden = true;
    $("tfa-secret").textContent = "";
    $("tfa-qr").replaceChildren();
    $("tfa-recovery").textContent = r.data.recovery_codes.join("\n");
    $("tfa-recovery-box").hidden = false;
    $("tfa-result").textContent = "The second factor is on.";
    if (document.body.classList.contains("enrol-required")) {
      document.body.classList.remove("enrol-required");
      session.enrol_required = false;
      openStream();
    }
    loadAccount();
  });
  $("tfa-off-form").addEventListener("submit", async (event) => {
    event.preventDefault();
    if (!window.confirm("Switch the second factor off? Your password alone will open this account.")) return;
    const r = await api("DELETE", "/api/account/2fa", { password: $("tfa-off-password").value, code: $("tfa-off-code").value.trim() });
    $("tfa-off-password").value = "";
    $("tfa-off-code").value = "";
    $("tfa-result").textContent = r.status === 200 ? "The second factor is off." : "The password or the code is not right.";
    loadAccount();
  });
  $("sessions-others").addEventListener("click", async () => {
    if (!window.confirm("End all your other sessions?")) return;
    const r = await api("DELETE", "/api/sessions?others=1");
    $("sessions-result").textContent = r.status === 200 ? "Your other sessions ended." : (r.data.error || r.status);
    loadSessions();
  });
  $("audit-filter").addEventListener("submit", (event) => { event.preventDefault(); loadAudit(false); });
  $("audit-older").addEventListener("click", () => loadAudit(true));
  $("journal-event").addEventListener("change", filterJournal);
  $("journal-text").addEventListener("input", filterJournal);

  const r = await api("GET", "/api/session");
  if (r.status === 200) loggedIn(r.data); else loggedOut();
}

document.addEventListener("DOMContentLoaded", start);

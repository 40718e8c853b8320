// The player registry's pages: Players (a search and its results), a player's page (his names, sessions,
// offences, notes and flags), the marks and links of the live table, the notice of a watched player's
// join, and the server page's chart of the last 24 hours. Texts go in as text, never as HTML.
"use strict";

let playerShown = null;  // the profile of the player's page
let searchTimer = null;

function registryError(r) {
  if (r.status === 503) return r.data.error || "the registry is off";
  if (r.status === 404) return "no such player";
  if (r.status === 403) return "your role does not allow this";
  return r.data.error || ("error " + r.status);
}

function shortTime(iso) {
  return iso ? iso.replace("T", " ").replace(/\.\d+Z$/, "").replace(/Z$/, "") : "";
}

function playedFor(seconds) {
  const h = Math.floor(seconds / 3600);
  const m = Math.floor((seconds % 3600) / 60);
  return h > 0 ? h + " h " + m + " min" : m + " min";
}

// The marks of a player: watched, trusted, noted, earlier kicks.
function playerMarks(record) {
  const marks = el("span", null, "marks");
  if (!record) return marks;
  if (record.watch) marks.appendChild(el("span", "watched", "mark mark-watch"));
  if (record.trusted) marks.appendChild(el("span", "trusted", "mark mark-trusted"));
  if (record.notes > 0) marks.appendChild(el("span", "noted", "mark mark-noted"));
  if (record.kicks > 0) marks.appendChild(el("span", record.kicks + (record.kicks === 1 ? " kick" : " kicks"), "mark mark-kicks"));
  return marks;
}

function playerLink(profile, name) {
  const a = el("a", name, "player-link");
  a.href = "#player/" + encodeURIComponent(profile);
  a.addEventListener("click", (event) => { event.preventDefault(); openPlayer(profile); });
  return a;
}

// The live table's name cell: a link to the player's page and his marks, for a player the registry knows.
function playerNameCell(p) {
  const td = el("td", null, "name");
  if (p.record && p.profile) {
    td.appendChild(playerLink(p.profile, p.name));
    td.appendChild(playerMarks(p.record));
  } else {
    td.textContent = p.name;
  }
  return td;
}

async function searchPlayers() {
  const q = $("players-q").value;
  const r = await api("GET", "/api/players?q=" + encodeURIComponent(q) + "&limit=100");
  const body = $("players-found").tBodies[0];
  body.replaceChildren();
  $("players-result").textContent = r.status === 200 ? "" : registryError(r);
  if (r.status !== 200) return;
  $("players-none").hidden = r.data.players.length > 0;
  for (const p of r.data.players) {
    const row = document.createElement("tr");
    row.dataset.profile = p.profile;
    row.className = "clickable";
    const name = el("td", null, "name");
    name.appendChild(playerLink(p.profile, p.name));
    name.appendChild(playerMarks({ watch: p.watch, trusted: p.trusted, kicks: 0, notes: 0 }));
    row.append(name, el("td", p.profile), el("td", shortTime(p.last_seen)), el("td", p.sessions),
      el("td", playedFor(p.seconds_played)), el("td", p.warnings), el("td", p.kicks));
    row.addEventListener("click", () => openPlayer(p.profile));
    body.appendChild(row);
  }
}

function tableOf(id, rows, columns) {
  const body = $(id).tBodies[0];
  body.replaceChildren();
  for (const r of rows) {
    const row = document.createElement("tr");
    for (const c of columns) row.appendChild(el("td", typeof c === "function" ? c(r) : r[c]));
    body.appendChild(row);
  }
}

async function openPlayer(profile) {
  playerShown = profile;
  show("player-page");
  history.replaceState(null, "", "#player/" + encodeURIComponent(profile));
  await loadPlayer();
}

async function loadPlayer() {
  const profile = playerShown;
  const r = await api("GET", "/api/players/" + encodeURIComponent(profile));
  $("player-result").textContent = r.status === 200 ? "" : registryError(r);
  $("player-body").hidden = r.status !== 200;
  if (r.status !== 200) return;
  const p = r.data;
  $("player-name").textContent = p.name;
  $("player-profile").textContent = p.profile;
  $("player-seen").textContent = shortTime(p.first_seen) + " – " + shortTime(p.last_seen);
  $("player-played").textContent = playedFor(p.seconds_played);
  $("player-counts").textContent = p.warnings + " warnings, " + p.kicks + " kicks";
  $("player-marks").replaceChildren(playerMarks({ watch: p.watch !== null, trusted: p.trusted, kicks: p.kicks, notes: p.notes.length }));
  $("player-watch").textContent = p.watch ? "watched since " + shortTime(p.watch.time) + " by " + p.watch.by + ": " + p.watch.reason : "not watched";
  $("flag-watch").checked = p.watch !== null;
  $("flag-reason").value = p.watch ? p.watch.reason : "";
  $("flag-trusted").checked = p.trusted;
  tableOf("player-names", p.names, ["name", (n) => shortTime(n.first_seen), (n) => shortTime(n.last_seen)]);
  tableOf("player-sessions", p.sessions, [(s) => shortTime(s.joined), (s) => s.left === null ? "playing" : shortTime(s.left),
    "name", (s) => s.server_name || s.server, "map", (s) => modeName(s.mode), "team"]);
  tableOf("player-offences", p.offences, [(o) => shortTime(o.time), "action", (o) => categoryName(o.category),
    "vehicle", (o) => modeName(o.mode), "map", "by"]);
  const notes = $("player-notes");
  notes.replaceChildren();
  for (const n of p.notes) {
    const li = el("li");
    li.appendChild(el("span", shortTime(n.time) + " " + n.by + ": ", "hint"));
    li.appendChild(el("span", n.text, "note-text"));
    const del = el("button", "Delete", "danger admin-only");
    del.type = "button";
    del.addEventListener("click", async () => {
      if (!window.confirm("Delete this note?")) return;
      const d = await api("DELETE", "/api/players/" + encodeURIComponent(profile) + "/notes/" + n.id);
      $("player-note-result").textContent = d.status === 200 ? "Note deleted." : registryError(d);
      loadPlayer();
    });
    li.appendChild(del);
    notes.appendChild(li);
  }
  $("player-no-notes").hidden = p.notes.length > 0;
  playerBans(p);
}

async function addNote(event) {
  event.preventDefault();
  const r = await api("POST", "/api/players/" + encodeURIComponent(playerShown) + "/notes", { text: $("note-text").value });
  const errors = r.data.errors || {};
  $("player-note-result").textContent = r.status === 200 ? "Note added." : (errors.text || registryError(r));
  if (r.status === 200) { $("note-text").value = ""; loadPlayer(); }
}

async function saveFlags(event) {
  event.preventDefault();
  const change = { watch: $("flag-watch").checked, trusted: $("flag-trusted").checked };
  if (change.watch) change.reason = $("flag-reason").value;
  const r = await api("PUT", "/api/players/" + encodeURIComponent(playerShown) + "/flags", change);
  const errors = r.data.errors || {};
  $("player-flags-result").textContent = r.status === 200 ? "Flags saved." : (Object.entries(errors).map(([m, t]) => (m ? m + ": " : "") + t).join("; ") || registryError(r));
  if (r.status === 200) loadPlayer();
}

async function erasePlayer() {
  if (!window.confirm("Erase this player and everything the registry keeps about him? This cannot be undone.")) return;
  const r = await api("DELETE", "/api/players/" + encodeURIComponent(playerShown));
  if (r.status === 200) { show("players-page"); searchPlayers(); } else $("player-result").textContent = registryError(r);
}

// A watched player's join, from the journal's stream: a notice on the page until it is dismissed.
function watchedJoined(record) {
  if (record.event !== "watched_joined") return;
  const box = el("div", null, "notice");
  box.setAttribute("role", "alert");
  box.appendChild(el("strong", "Watched player joined: "));
  const link = playerLink(record.profile, record.name);
  box.appendChild(link);
  box.appendChild(el("span", " (" + (record.reason || "") + (record.by ? ", watched by " + record.by : "") + ")"));
  const close = el("button", "Dismiss");
  close.type = "button";
  close.addEventListener("click", () => box.remove());
  box.appendChild(close);
  $("notices").appendChild(box);
}

// The server page's chart: players online, warnings and kicks, per hour of the last 24.
async function drawHistory() {
  const canvas = $("history-chart");
  const r = await api("GET", "/api/history?hours=24");
  $("history-result").textContent = r.status === 200 ? "" : registryError(r);
  canvas.hidden = r.status !== 200;
  if (r.status !== 200) return;
  const buckets = r.data.buckets;
  const ctx = canvas.getContext("2d");
  const w = canvas.width, h = canvas.height, pad = 24;
  ctx.clearRect(0, 0, w, h);
  const top = Math.max(1, ...buckets.map((b) => Math.max(b.players, b.warnings + b.kicks)));
  const step = (w - 2 * pad) / Math.max(1, buckets.length);
  ctx.font = "11px sans-serif";
  ctx.fillStyle = "#5b6876";
  ctx.fillText(String(top), 2, pad);
  ctx.fillText("0", 2, h - pad);
  ctx.strokeStyle = "#c9d2da";
  ctx.strokeRect(pad, pad / 2, w - 2 * pad, h - pad * 1.5);
  buckets.forEach((b, i) => {
    const x = pad + i * step;
    const y = (n) => h - pad - (n / top) * (h - pad * 2);
    ctx.fillStyle = "#f0a35e";
    ctx.fillRect(x + step * 0.55, y(b.warnings), step * 0.2, h - pad - y(b.warnings));
    ctx.fillStyle = "#c0392b";
    ctx.fillRect(x + step * 0.75, y(b.kicks), step * 0.2, h - pad - y(b.kicks));
    if (i % 6 === 0) { ctx.fillStyle = "#5b6876"; ctx.fillText(b.start.substr(11, 5), x, h - 6); }
  });
  ctx.strokeStyle = "#2a4d69";
  ctx.lineWidth = 2;
  ctx.beginPath();
  buckets.forEach((b, i) => {
    const x = pad + i * step + step / 2;
    const y = h - pad - (b.players / top) * (h - pad * 2);
    if (i === 0) ctx.moveTo(x, y); else ctx.lineTo(x, y);
  });
  ctx.stroke();
  canvas.dataset.buckets = String(buckets.length);
}

function playerPageShown(page) {
  if (page === "players-page") searchPlayers();
  if (page === "server") drawHistory();
}

document.addEventListener("DOMContentLoaded", () => {
  $("players-form").addEventListener("submit", (event) => { event.preventDefault(); searchPlayers(); });
  $("players-q").addEventListener("input", () => { clearTimeout(searchTimer); searchTimer = setTimeout(searchPlayers, 300); });
  $("note-form").addEventListener("submit", addNote);
  $("flags-form").addEventListener("submit", saveFlags);
  $("player-erase").addEventListener("click", erasePlayer);
  $("player-back").addEventListener("click", () => show("players-page"));
});

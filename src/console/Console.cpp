#include "console/Console.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <ctime>
#include <set>

#include "settings/Settings.h"

namespace vk {
namespace {

constexpr const char* kNoAccountHint =
    "No console account exists yet: add one on the server with "
    "veltrask-headless --console-user NAME --role admin";

// The members of the settings store that the console may change.
const std::set<std::string>& PolicyMembers() {
    static const std::set<std::string> members = [] {
        std::set<std::string> m = {
            "autokick",    "annonce", "conquest",       "ti",          "coop",          "la",
            "solo",        "exempt",  "strikes",        "warnings",    "warn_interval", "round_grace",
            "min_players", "shadow",  "webhook_format", "webhook_url", "webhook_secret"};
        for (const auto prefix : ModePrefixes())
            for (const auto base : CategoryBaseNames())
                m.insert(std::string(prefix) + std::string(base));
        return m;
    }();
    return members;
}

// The segments of a path: "/api/players/7/kick" -> api, players, 7, kick (each percent-decoded); none
// when a segment cannot be decoded.
std::optional<std::vector<std::string>> Segments(std::string_view path) {
    std::vector<std::string> out;
    while (!path.empty()) {
        if (path.front() == '/') {
            path.remove_prefix(1);
            continue;
        }
        const std::size_t slash = path.find('/');
        auto decoded = http::PercentDecode(path.substr(0, slash));
        if (!decoded) return std::nullopt;
        out.push_back(std::move(*decoded));
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash);
    }
    return out;
}

std::optional<nlohmann::json> JsonBody(const http::Request& request) {
    if (request.body.empty()) return nlohmann::json::object();
    nlohmann::json j = nlohmann::json::parse(request.body, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    return j;
}

std::optional<std::string> StringMember(const nlohmann::json& j, const char* name) {
    const auto it = j.find(name);
    if (it == j.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<std::int64_t> Integer(std::string_view text) {
    std::int64_t n = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return n;
}

bool ConstantTimeEqual(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// A journal entry as the API and the event stream show it: the record with its seq.
nlohmann::json Shown(const JournalEntry& entry) {
    nlohmann::json j = entry.record.is_object() ? entry.record : nlohmann::json::object();
    j["seq"] = entry.seq;
    return j;
}

std::string EventOf(const JournalEntry& entry) {
    return "id: " + std::to_string(entry.seq) +
           "\ndata: " + Shown(entry).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n\n";
}

// The policy without the values of the write-only members, whatever the backend gave.
nlohmann::json WithoutSecrets(nlohmann::json policy) {
    if (policy.is_object()) {
        policy.erase("webhook_url");
        policy.erase("webhook_secret");
    }
    return policy;
}

}  // namespace

Console::Console(ConsoleBackend& backend, PasswordHasher& hasher, TimerPort& timers, const StaticFiles& files,
                 Setup setup)
    : backend_(backend),
      hasher_(hasher),
      files_(files),
      setup_(std::move(setup)),
      accounts_(setup_.accountFile),
      sessions_(setup_.random),
      tasks_(timers) {
    heartbeat_ = tasks_.Declare({"ConsoleHeartbeat", kHeartbeatMs, false});
    stateTask_ = tasks_.Declare({"ConsoleState", static_cast<int>(kStateIntervalMs), false});
    tasks_.SetBody(heartbeat_, [this] { RunTask([this] { Heartbeat(); }); });
    tasks_.SetBody(stateTask_, [this] {
        tasks_.Disable(stateTask_);
        RunTask([this] {
            if (streams_.empty()) return;
            CollectChanges();
            SendState();
        });
    });
    tasks_.Start();
    backend_.SetObserver(this);
}

Console::~Console() {
    backend_.SetObserver(nullptr);
    for (auto& s : streams_)
        s.responder->Close();
}

void Console::RunTask(const std::function<void()>& body) {
    try {
        body();
    } catch (const std::exception& e) {
        backend_.Report(std::string("console: ") + e.what());
    }
}

http::Response Console::Json(int status, const nlohmann::json& body) const {
    http::Response r;
    r.status = status;
    r.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    r.With("Content-Type", "application/json; charset=utf-8");
    return http::WithSecurityHeaders(r);
}

http::Response Console::Error(int status, const std::string& message) const {
    return Json(status, {{"error", message}});
}

std::string Console::ClientAddress(const http::Request& request, const std::string& peerAddress) const {
    // Behind the reverse proxy every peer is the proxy on this machine: the client is the last address it
    // added. From anyone else the header is whatever the client wrote, and is not believed.
    if (!setup_.publicUrl || !IsLoopbackAddress(peerAddress)) return peerAddress;
    const auto forwarded = request.Header("x-forwarded-for");
    if (!forwarded) return peerAddress;
    std::string_view last = *forwarded;
    if (const std::size_t comma = last.rfind(','); comma != std::string_view::npos)
        last.remove_prefix(comma + 1);
    while (!last.empty() && last.front() == ' ')
        last.remove_prefix(1);
    while (!last.empty() && last.back() == ' ')
        last.remove_suffix(1);
    return last.empty() ? peerAddress : std::string(last);
}

bool Console::HostAccepted(const std::string& hostHeader) const {
    std::string host = hostHeader;
    std::transform(host.begin(), host.end(), host.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::string port = std::to_string(setup_.listen.port);
    if (host == setup_.listen.HostHeader() || host == "localhost:" + port) return true;
    if (const auto& url = setup_.publicUrl) {
        const bool v6 = url->host.find(':') != std::string::npos;
        const std::string name = v6 ? "[" + url->host + "]" : url->host;
        const std::uint16_t defaultPort = url->scheme == "https" ? 443 : 80;
        const std::uint16_t urlPort = url->port.value_or(defaultPort);
        if (host == name || host == name + ":" + std::to_string(urlPort)) return true;
    }
    return false;
}

bool Console::OriginAccepted(const std::string& originHeader) const {
    std::string origin = originHeader;
    std::transform(origin.begin(), origin.end(), origin.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::string port = std::to_string(setup_.listen.port);
    if (origin == "http://" + setup_.listen.HostHeader() || origin == "http://localhost:" + port) return true;
    if (const auto& url = setup_.publicUrl) {
        if (origin == url->Origin()) return true;
        const std::uint16_t defaultPort = url->scheme == "https" ? 443 : 80;
        PublicUrl other = *url;
        other.port = url->port ? std::nullopt : std::optional<std::uint16_t>(defaultPort);
        if (url->port == defaultPort || !url->port) return origin == other.Origin();
    }
    return false;
}

std::string Console::CookieAttributes() const {
    std::string attributes = "; HttpOnly; SameSite=Strict; Path=/";
    if (setup_.publicUrl && setup_.publicUrl->scheme == "https") attributes += "; Secure";
    return attributes;
}

std::map<std::string, Account> Console::ReadAccounts() {
    // The file is replaced whole on every change, so one that is still the same file, of the same size and
    // time, holds what it held; it is read again once it has changed, or while its time is so recent that
    // a change within the same tick of the file system's clock could hide.
    struct stat st {};
    std::optional<AccountFileMark> mark;
    if (::stat(accounts_.Path().c_str(), &st) == 0 && st.st_mtim.tv_sec + 2 < std::time(nullptr))
        mark = AccountFileMark{st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
    if (mark && mark == accountsMark_) return accountsRead_;
    std::string error;
    auto accounts = accounts_.ReadOrEmpty(&error);
    // A broken account file is told once, until it changes (or is mended).
    if (!error.empty() && error != lastAccountError_) backend_.Report("console: " + error);
    lastAccountError_ = error;
    accountsMark_ = error.empty() ? mark : std::nullopt;
    accountsRead_ = accounts;
    return accounts;
}

void Console::Handle(const http::Request& request, const http::Client& client,
                     std::shared_ptr<ConsoleResponder> responder) {
    const std::string& peerAddress = client.address;
    const auto host = request.Header("host");
    if (!host) {
        responder->Respond(Error(400, "a request names its Host"));
        return;
    }
    // A loopback console reached under a foreign name is a DNS rebinding attempt.
    if (!HostAccepted(*host)) {
        responder->Respond(Error(403, "this console does not answer for that host"));
        return;
    }
    if (const auto origin = request.Header("origin"); origin && !OriginAccepted(*origin)) {
        responder->Respond(Error(403, "requests from other sites are refused"));
        return;
    }
    // "." and ".." name no page and no resource, whatever a client's URL normalising would make of them.
    const auto segments = Segments(request.path);
    if (segments && std::any_of(segments->begin(), segments->end(),
                                [](const std::string& s) { return s == "." || s == ".."; })) {
        responder->Respond(Error(404, "no such page"));
        return;
    }
    if (request.path == "/api" || request.path.starts_with("/api/")) {
        HandleApi(request, ClientAddress(request, peerAddress), responder);
    } else {
        HandleStatic(request, *responder);
    }
}

void Console::HandleStatic(const http::Request& request, ConsoleResponder& responder) {
    if (request.method != "GET" && request.method != "HEAD") {
        responder.Respond(Error(405, "pages are only read").With("Allow", "GET, HEAD"));
        return;
    }
    const std::string path = request.path == "/" ? "/index.html" : request.path;
    const auto file = files_.Find(path);
    if (!file) {
        responder.Respond(Error(404, "no such page"));
        return;
    }
    http::Response r;
    r.body = request.method == "HEAD" ? std::string() : file->body;
    r.With("Content-Type", file->contentType);
    responder.Respond(http::WithSecurityHeaders(r, "no-cache"));
}

std::optional<Console::Caller> Console::Authenticate(const http::Request& request, std::string* account) {
    const auto cookie = request.Header("cookie");
    const auto token = cookie ? http::CookieValue(*cookie, kCookie) : std::nullopt;
    if (!token) return std::nullopt;
    Session* session = sessions_.Find(*token, tasks_.NowMs());
    if (!session) return std::nullopt;
    // The account file decides at every request: a removed account's sessions end at once, and a changed
    // role counts at once.
    const auto accounts = ReadAccounts();
    const auto it = accounts.find(session->user);
    if (it == accounts.end()) {
        sessions_.EndUser(session->user);
        return std::nullopt;
    }
    if (account) *account = it->second.hash;
    return Caller{session, it->second.role};
}

void Console::HandleApi(const http::Request& request, const std::string& client,
                        const std::shared_ptr<ConsoleResponder>& responder) {
    if (request.path == "/api/login") {
        if (request.method != "POST") {
            responder->Respond(Error(405, "log in with POST").With("Allow", "POST"));
            return;
        }
        Login(request, client, responder);
        return;
    }
    const auto caller = Authenticate(request);
    if (!caller) {
        responder->Respond(Error(401, "log in first"));
        return;
    }
    const bool changing = request.method != "GET" && request.method != "HEAD";
    if (changing) {
        const auto csrf = request.Header(kCsrfHeader);
        if (!csrf || !ConstantTimeEqual(*csrf, caller->session->csrf)) {
            responder->Respond(Error(403, "the request lacks this session's X-Veltrask-CSRF token"));
            return;
        }
    }
    if (request.path == "/api/events") {
        if (request.method != "GET") {
            responder->Respond(Error(405, "the event stream is read with GET").With("Allow", "GET"));
            return;
        }
        OpenStream(request, *caller->session, responder);
        return;
    }
    if (request.path == "/api/password") {
        if (request.method != "POST") {
            responder->Respond(Error(405, "change the password with POST").With("Allow", "POST"));
            return;
        }
        ChangePassword(request, *caller->session, client, responder);
        return;
    }
    if (request.path == "/api/logout") {
        if (request.method != "POST") {
            responder->Respond(Error(405, "log out with POST").With("Allow", "POST"));
            return;
        }
        const std::string token = caller->session->token;
        sessions_.End(token);
        for (auto& s : streams_)
            if (s.token == token) s.responder->Close();
        responder->Respond(
            Json(200, nlohmann::json::object())
                .With("Set-Cookie", std::string(kCookie) + "=; Max-Age=0" + CookieAttributes()));
        return;
    }
    try {
        responder->Respond(Route(request, *caller));
    } catch (const std::exception& e) {
        backend_.Report(std::string("console: ") + e.what());
        responder->Respond(Error(500, "the tool could not do it; the error was reported"));
    }
}

void Console::Login(const http::Request& request, const std::string& client,
                    const std::shared_ptr<ConsoleResponder>& responder) {
    const auto body = JsonBody(request);
    const auto user = body ? StringMember(*body, "user") : std::nullopt;
    const auto password = body ? StringMember(*body, "password") : std::nullopt;
    if (!user || !password) {
        responder->Respond(Error(400, "a login is {\"user\":..., \"password\":...}"));
        return;
    }
    const std::int64_t now = tasks_.NowMs();
    // One check at a time per address, so that the throttle counts every try before the next one starts.
    if (verifying_[client] > 0 || !throttle_.MayTry(client, now)) {
        if (verifying_[client] == 0) verifying_.erase(client);
        responder->Respond(Error(429, "too many failed logins from this address: try again in a minute"));
        return;
    }
    if (checks_ >= kMaxChecks) {
        responder->Respond(Error(503, "too many logins at once: try again in a moment"));
        return;
    }
    const auto accounts = ReadAccounts();
    const auto it = accounts.find(*user);
    const bool known = it != accounts.end() && IsValidAccountName(*user);
    const bool anyAccount = !accounts.empty();
    ++verifying_[client];
    ++checks_;
    std::weak_ptr<bool> alive = alive_;
    auto finish = [this, alive, responder, client, user = *user, known, anyAccount](bool ok) {
        if (alive.expired()) return;
        --checks_;
        if (--verifying_[client] <= 0) verifying_.erase(client);
        const std::int64_t at = tasks_.NowMs();
        if (ok && known) {
            const auto current = ReadAccounts();
            const auto account = current.find(user);
            if (account != current.end()) {
                const Session& s = sessions_.Open(user, at);
                backend_.Audit({"console_login", user, client});
                responder->Respond(
                    Json(200, {{"user", user},
                               {"role", std::string(NameOf(account->second.role))},
                               {"csrf", s.csrf}})
                        .With("Set-Cookie", std::string(kCookie) + "=" + s.token + CookieAttributes()));
                return;
            }
        }
        if (throttle_.Failed(client, at))
            backend_.Report("console: " + std::to_string(LoginAttemptLimit::kFailures) +
                            " failed logins from " + client +
                            " within a minute; its logins are refused until it has tried none for a minute");
        backend_.Audit({"console_login_failed", "", client});
        nlohmann::json answer = {{"error", "wrong user name or password"}};
        if (!anyAccount) answer["hint"] = kNoAccountHint;
        responder->Respond(Json(401, answer));
    };
    if (known) {
        hasher_.Verify(it->second.hash, *password, std::move(finish));
    } else {
        // An unknown name costs the same time as a wrong password.
        hasher_.Hash(*password,
                     [finish = std::move(finish)](const std::optional<std::string>&) { finish(false); });
    }
}

void Console::ChangePassword(const http::Request& request, const Session& session, const std::string& client,
                             const std::shared_ptr<ConsoleResponder>& responder) {
    const auto body = JsonBody(request);
    const auto oldPassword = body ? StringMember(*body, "old") : std::nullopt;
    const auto newPassword = body ? StringMember(*body, "new") : std::nullopt;
    if (!oldPassword || !newPassword) {
        responder->Respond(Error(400, "a password change is {\"old\":..., \"new\":...}"));
        return;
    }
    if (newPassword->size() < kMinPasswordLength || newPassword->size() > 1024) {
        responder->Respond(Json(422, {{"errors", {{"new", "a password has 12 to 1024 characters"}}}}));
        return;
    }
    const std::int64_t now = tasks_.NowMs();
    if (verifying_[client] > 0 || !throttle_.MayTry(client, now)) {
        if (verifying_[client] == 0) verifying_.erase(client);
        responder->Respond(
            Error(429, "too many failed password checks from this address: try again in a minute"));
        return;
    }
    if (checks_ >= kMaxChecks) {
        responder->Respond(Error(503, "too many password checks at once: try again in a moment"));
        return;
    }
    const auto accounts = ReadAccounts();
    const auto it = accounts.find(session.user);
    if (it == accounts.end()) {
        responder->Respond(Error(401, "log in first"));
        return;
    }
    ++verifying_[client];
    ++checks_;
    std::weak_ptr<bool> alive = alive_;
    const std::string user = session.user;
    const std::string token = session.token;
    hasher_.Verify(
        it->second.hash, *oldPassword,
        [this, alive, responder, client, user, token, newPassword = *newPassword](bool ok) {
            if (alive.expired()) return;
            --checks_;
            if (--verifying_[client] <= 0) verifying_.erase(client);
            if (!ok) {
                if (throttle_.Failed(client, tasks_.NowMs()))
                    backend_.Report("console: " + std::to_string(LoginAttemptLimit::kFailures) +
                                    " failed password checks from " + client + " within a minute");
                responder->Respond(Json(403, {{"errors", {{"old", "this is not the current password"}}}}));
                return;
            }
            hasher_.Hash(newPassword,
                         [this, alive, responder, user, token](const std::optional<std::string>& hash) {
                             if (alive.expired()) return;
                             auto current = ReadAccounts();
                             const auto account = current.find(user);
                             if (!hash || account == current.end()) {
                                 responder->Respond(Error(500, "the password could not be changed"));
                                 return;
                             }
                             account->second.hash = *hash;
                             try {
                                 accounts_.Write(current);
                             } catch (const std::exception& e) {
                                 backend_.Report(std::string("console: ") + e.what());
                                 responder->Respond(Error(500, "the password could not be saved"));
                                 return;
                             }
                             // The other sessions of the account end with its old password.
                             sessions_.EndUser(user, token);
                             responder->Respond(Json(200, nlohmann::json::object()));
                         });
        });
}

void Console::OpenStream(const http::Request& request, const Session& session,
                         const std::shared_ptr<ConsoleResponder>& responder) {
    if (StreamCount() >= kMaxStreams) {
        responder->Respond(Error(503, "too many event streams are open"));
        return;
    }
    http::Response head;
    head.With("Content-Type", "text/event-stream")
        .With("Cache-Control", "no-store")
        .With("X-Accel-Buffering", "no")
        .With("X-Content-Type-Options", "nosniff")
        .With("Connection", "close");
    responder->OpenStream(head);
    std::string opening = "retry: 3000\n\n";
    // A client that comes back gets the records it missed, as far as the journal still holds them.
    const auto lastId = request.Header("last-event-id");
    if (const auto after = lastId ? Integer(*lastId) : std::nullopt) {
        auto missed = backend_.Journal(kMaxBehind, std::nullopt);
        std::erase_if(missed, [&](const JournalEntry& e) { return e.seq <= *after; });
        for (auto it = missed.rbegin(); it != missed.rend(); ++it)
            opening += EventOf(*it);
    }
    // The whole state. The first stream starts the count of changes from it; a later one gets the changes
    // already waiting again, which hold the last value of everything that moved since the state they
    // follow, so applying them to a newer state gives the same.
    if (StreamCount() == 0) {
        Watch(true);
        backend_.StateChanges();
        pending_ = nlohmann::json::object();
        baseSeq_ = backend_.StateSeq();
    }
    opening += WholeState(backend_.StateSeq());
    responder->Send(opening);
    streams_.push_back({responder, session.token});
    tasks_.Enable(heartbeat_);
}

std::size_t Console::StreamCount() {
    std::erase_if(streams_, [](const Stream& s) { return !s.responder->IsOpen(); });
    if (streams_.empty()) Watch(false);
    return streams_.size();
}

void Console::Watch(bool on) {
    if (on == watching_) return;
    watching_ = on;
    backend_.WatchState(on);
}

void Console::SendToStreams(const std::string& bytes) {
    for (auto& s : streams_) {
        if (!s.responder->IsOpen()) continue;
        // A client that does not read is not waited for.
        if (s.responder->Backlog() >= kMaxBehind) {
            s.responder->Close();
            continue;
        }
        s.responder->Send(bytes);
    }
    StreamCount();
}

std::string Console::WholeState(std::int64_t seq) const {
    nlohmann::json state = backend_.State();
    state["seq"] = seq;
    return "event: state\ndata: " + state.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
           "\n\n";
}

void Console::OnJournalEntry(const JournalEntry& entry) {
    if (streams_.empty()) return;
    SendToStreams(EventOf(entry));
}

void Console::OnStateChanged() {
    if (streams_.empty()) return;
    // Looked at with every move, so that a move and its undoing within a second still reach the clients,
    // and a move of nothing the console shows costs no event and no timer.
    CollectChanges();
    if (pending_.empty() || tasks_.IsEnabled(stateTask_)) return;
    const std::int64_t wait = lastStateMs_ + kStateIntervalMs - tasks_.NowMs();
    if (wait <= 0) {
        SendState();
        return;
    }
    tasks_.SetInterval(stateTask_, static_cast<int>(wait));
    tasks_.Enable(stateTask_);
}

void Console::CollectChanges() {
    nlohmann::json changes = backend_.StateChanges();
    if (changes.empty()) return;
    pendingSeq_ = backend_.StateSeq();
    for (auto& [member, value] : changes.items()) {
        if (member != "players" || !pending_.contains("players")) {
            pending_[member] = std::move(value);
            continue;
        }
        // Rows of both by id, the later one winning; the later order, when it has one.
        nlohmann::json& players = pending_["players"];
        nlohmann::json& rows = players["changed"];
        for (auto& row : value["changed"]) {
            const auto same = std::find_if(rows.begin(), rows.end(),
                                           [&row](const nlohmann::json& r) { return r["id"] == row["id"]; });
            if (same != rows.end()) {
                *same = std::move(row);
            } else {
                rows.push_back(std::move(row));
            }
        }
        if (value.contains("order")) players["order"] = std::move(value["order"]);
    }
}

void Console::SendState() {
    if (pending_.empty()) return;
    pending_["since"] = baseSeq_;
    pending_["seq"] = pendingSeq_;
    SendToStreams("event: state\ndata: " +
                  pending_.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n\n");
    baseSeq_ = pendingSeq_;
    pending_ = nlohmann::json::object();
    lastStateMs_ = tasks_.NowMs();
}

void Console::Heartbeat() {
    const std::int64_t now = tasks_.NowMs();
    throttle_.Forget(now);
    if (!streams_.empty()) {
        const auto accounts = ReadAccounts();
        sessions_.Purge(now, [&](const std::string& user) { return accounts.count(user) > 0; });
        // A stream ends with its session (logout, expiry, a removed account).
        for (auto& s : streams_)
            if (!sessions_.Find(s.token, now, false)) s.responder->Close();
        SendToStreams(": keep-alive\n\n");
    }
    if (streams_.empty()) tasks_.Disable(heartbeat_);
}

http::Response Console::ActionAnswer(ActionResult result) const {
    switch (result) {
        case ActionResult::Ok:
            return Json(200, nlohmann::json::object());
        case ActionResult::NotConnected:
            return Error(409, "the tool is not connected to the game server");
        case ActionResult::NoSuchPlayer:
            return Error(404, "no such player in the latest player list");
    }
    return Error(500, "unknown answer");
}

http::Response Console::PolicyAnswer(const PolicyResult& result) const {
    if (result.ok) return Json(200, WithoutSecrets(result.policy));
    nlohmann::json errors = nlohmann::json::object();
    for (const auto& [member, reason] : result.errors)
        errors[member] = reason;
    return Json(422, {{"errors", errors}});
}

http::Response Console::Route(const http::Request& request, const Caller& caller) {
    const auto segments = Segments(request.path);
    if (!segments || segments->empty() || (*segments)[0] != "api") return Error(404, "no such resource");
    const std::vector<std::string> s(segments->begin() + 1, segments->end());
    const std::string& method = request.method;
    const std::string& by = caller.session->user;
    const auto needs = [&caller](Role role) {
        return static_cast<int>(caller.role) >= static_cast<int>(role);
    };
    const auto forbidden = [this] { return Error(403, "your role does not allow this"); };
    const auto notAllowed = [this](const char* allow) {
        return Error(405, "not with this method").With("Allow", allow);
    };
    const auto body = JsonBody(request);

    if (s == std::vector<std::string>{"session"}) {
        if (method != "GET") return notAllowed("GET");
        return Json(
            200, {{"user", by}, {"role", std::string(NameOf(caller.role))}, {"csrf", caller.session->csrf}});
    }
    if (s == std::vector<std::string>{"state"}) {
        if (method != "GET") return notAllowed("GET");
        nlohmann::json state = backend_.State();
        state["seq"] = backend_.StateSeq();
        if (state.contains("policy")) state["policy"] = WithoutSecrets(state["policy"]);
        return Json(200, state);
    }
    if (s == std::vector<std::string>{"journal"}) {
        if (method != "GET") return notAllowed("GET");
        std::size_t limit = kDefaultJournalLimit;
        std::optional<std::int64_t> before;
        if (const auto text = http::QueryValue(request.query, "limit")) {
            const auto n = Integer(*text);
            if (!n || *n < 1) return Error(400, "limit is a number from 1");
            limit = static_cast<std::size_t>(std::min<std::int64_t>(*n, kMaxJournalLimit));
        }
        if (const auto text = http::QueryValue(request.query, "before")) {
            before = Integer(*text);
            if (!before) return Error(400, "before is a sequence number");
        }
        nlohmann::json records = nlohmann::json::array();
        for (const auto& entry : backend_.Journal(limit, before))
            records.push_back(Shown(entry));
        return Json(200, {{"records", records}});
    }
    if (s == std::vector<std::string>{"policy"}) {
        if (method == "GET") return Json(200, WithoutSecrets(backend_.Policy()));
        if (method != "PUT") return notAllowed("GET, PUT");
        if (!needs(Role::Admin)) return forbidden();
        if (!body) return Error(400, "a policy change is a JSON object of members");
        nlohmann::json errors = nlohmann::json::object();
        for (const auto& [member, value] : body->items()) {
            (void)value;
            if (!PolicyMembers().count(member)) errors[member] = "not a member the console changes";
        }
        if (!errors.empty()) return Json(422, {{"errors", errors}});
        if (body->empty()) return Json(422, {{"errors", {{"", "the change names no member"}}}});
        return PolicyAnswer(backend_.ChangePolicy(*body, by));
    }
    if (s == std::vector<std::string>{"exempt"} || (s.size() == 2 && s[0] == "exempt")) {
        if (!needs(Role::Moderator)) return forbidden();
        if (s.size() == 1) {
            if (method != "POST") return notAllowed("POST");
            const auto entry = body ? StringMember(*body, "entry") : std::nullopt;
            if (!entry) return Error(400, "an exemption is {\"entry\":...}");
            return PolicyAnswer(backend_.AddExemption(*entry, by));
        }
        if (method != "DELETE") return notAllowed("DELETE");
        return PolicyAnswer(backend_.RemoveExemption(s[1], by));
    }
    if (s == std::vector<std::string>{"message"}) {
        if (method != "POST") return notAllowed("POST");
        if (!needs(Role::Moderator)) return forbidden();
        const auto text = body ? StringMember(*body, "text") : std::nullopt;
        if (!text || text->empty()) return Error(400, "a message is {\"text\":...}, not empty");
        return ActionAnswer(backend_.MessageAll(*text, by));
    }
    if (s.size() == 3 && s[0] == "players") {
        if (method != "POST") return notAllowed("POST");
        if (!needs(Role::Moderator)) return forbidden();
        const std::string& id = s[1];
        if (s[2] == "message") {
            const auto text = body ? StringMember(*body, "text") : std::nullopt;
            if (!text || text->empty()) return Error(400, "a message is {\"text\":...}, not empty");
            return ActionAnswer(backend_.MessagePlayer(id, *text, by));
        }
        if (s[2] == "warn") return ActionAnswer(backend_.Warn(id, by));
        if (s[2] == "kick") {
            if (!body) return Error(400, "a kick is {\"reason\":...}");
            std::string reason;
            if (body->contains("reason")) {
                const auto given = StringMember(*body, "reason");
                if (!given) return Error(400, "reason is a text");
                reason = *given;
            }
            return ActionAnswer(backend_.Kick(id, reason, by));
        }
        return Error(404, "no such action");
    }
    if (s == std::vector<std::string>{"connection"}) {
        if (method != "POST") return notAllowed("POST");
        if (!needs(Role::Admin)) return forbidden();
        const auto action = body ? StringMember(*body, "action") : std::nullopt;
        if (action == "connect") {
            backend_.Connect(by);
        } else if (action == "disconnect") {
            backend_.Disconnect(by);
        } else {
            return Error(400, "action is \"connect\" or \"disconnect\"");
        }
        return Json(200, nlohmann::json::object());
    }
    return Error(404, "no such resource");
}

}  // namespace vk

/*
 * Receives the console's HTTP requests, decides who may do what, and runs the console's timed
 * work. A request passes from Handle, where the guard may refuse it, to Dispatch, which finds its
 * route, checks session, CSRF token and role, and calls the handler. Sessions are held in memory
 * but judged against the account file at each authenticated request. Three timed tasks keep
 * streams alive, start login checks whose turn has come, and record episodes of failed logins;
 * they are switched on and off as work comes and goes. Their bodies go through RunTask, so that an
 * error is reported to the backend.
 */
#include "console/Console.h"

#include <ctime>

#include "console/SecondFactor.h"

namespace vk {

namespace {

// The key of the device cookies, kept beside the account file so that the cookies outlive a restart; a key
// of this run only when it cannot be kept there.
std::string DeviceKey(const std::filesystem::path& accountFile,
                      const std::function<std::string(std::size_t)>& random, std::string* error) {
    try {
        // The key sits in the account file's own folder: data/accounts.json gives
        // data/console-device-key.
        return LoadDeviceKey(accountFile.parent_path() / "console-device-key", random);
    } catch (const std::exception& e) {
        *error = e.what();
        return random(DeviceCookies::kKeyBytes);
    }
}

}  // namespace

http::Response JsonAnswer(int status, const nlohmann::json& body) {
    http::Response r;
    r.status = status;
    // The replace handler puts the Unicode replacement character where text is not valid UTF-8.
    // With the default handler dump would throw, and one odd name could cost the whole answer.
    r.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    r.With("Content-Type", "application/json; charset=utf-8");
    return http::WithSecurityHeaders(r);
}

// The initialisers read setup_ and not the parameter, which has been moved from. The observer is
// set only after the tasks have their bodies and are started, so that a notice from the backend
// meets a console that is set up.
Console::Console(ConsoleBackend& backend, PasswordHasher& hasher, TimerPort& timers, const StaticFiles& files,
                 Setup setup)
    : backend_(backend),
      files_(files),
      setup_(std::move(setup)),
      guard_(setup_.listen, setup_.publicUrl),
      accounts_(setup_.accountFile, setup_.wallSeconds,
                [this](const std::string& text) { backend_.Report(text); }),
      sessions_(setup_.random),
      tasks_(timers),
      gate_(
          hasher, [this] { return tasks_.NowMs(); },
          [this](const std::string& text) { backend_.Report(text); }),
      admission_(DeviceCookies(DeviceKey(setup_.accountFile, setup_.random, &deviceKeyError_))),
      streams_(backend_, tasks_, [this](const std::function<void()>& body) { RunTask(body); }),
      routes_(Rows()) {
    heartbeat_ = tasks_.Declare({"ConsoleHeartbeat", kHeartbeatMs, false});
    tasks_.SetBody(heartbeat_, [this] { RunTask([this] { Heartbeat(); }); });
    turns_ = tasks_.Declare({"ConsoleLoginTurns", kTurnMs, false});
    tasks_.SetBody(turns_, [this] { RunTask([this] { RunDueTurns(); }); });
    // Runs only while an episode of failed logins is open, so that an idle console sleeps.
    episodes_ = tasks_.Declare({"ConsoleLoginEpisodes", kEpisodeMs, false});
    tasks_.SetBody(episodes_, [this] {
        RunTask([this] {
            RecordEndedEpisodes(admission_.EndedEpisodes(tasks_.NowMs()));
            // FinishCheck switches the task on again when a new episode opens.
            if (!admission_.AnyEpisode()) tasks_.Disable(episodes_);
        });
    });
    // A second factor reset on the server's terminal is journalled when the console sees the file it wrote.
    accounts_.OnChanged([this](const auto& before, const auto& after) {
        for (const auto& [name, account] : after) {
            const auto old = before.find(name);
            // Both signs are needed: the factor is gone and the session epoch has risen. Epoch 3
            // with a factor, then epoch 4 without one, is recorded; a factor that goes while the
            // epoch stays is not, nor is an account that is new in the file. The event's console_
            // prefix lets IsAuditRecord accept it even without a by.
            if (old != before.end() && !old->second.totp.Empty() && account.totp.Empty() &&
                account.sessionEpoch > old->second.sessionEpoch)
                backend_.Audit({"console_2fa_reset", name, ""});
        }
    });
    tasks_.Start();
    backend_.SetObserver(this);
    // The failure happened while the members were being built and was only kept then; it is
    // reported here.
    if (!deviceKeyError_.empty())
        backend_.Report("console: " + deviceKeyError_ + "; device cookies hold until the tool stops");
}

// Episodes still open are written out now, or they would be lost with the console. RunTask matters
// here, because an exception leaving a destructor ends the program. The backend must outlive the
// console.
Console::~Console() {
    RunTask([this] { RecordEndedEpisodes(admission_.EndAllEpisodes()); });
    backend_.SetObserver(nullptr);
}

std::int64_t Console::WallSeconds() const {
    return setup_.wallSeconds ? setup_.wallSeconds() : static_cast<std::int64_t>(std::time(nullptr));
}

// A start that has already come runs at once, before this returns, and its exceptions go to the
// caller. A later one waits for the first tick at or after startMs, and its exceptions go to
// RunTask.
void Console::AtTurn(std::int64_t startMs, std::function<void()> run) {
    if (startMs <= tasks_.NowMs()) return run();
    waiting_.emplace_back(startMs, std::move(run));
    tasks_.Enable(turns_);
}

// Due entries are moved out of waiting_ before any of them runs, since a run may call AtTurn and
// add to the list while it is being walked. At 1000, entries for 900 and 1000 run in their order
// in the list and one for 1200 stays.
void Console::RunDueTurns() {
    const std::int64_t now = tasks_.NowMs();
    std::vector<std::function<void()>> due;
    for (auto it = waiting_.begin(); it != waiting_.end();) {
        if (it->first <= now) {
            due.push_back(std::move(it->second));
            it = waiting_.erase(it);
        } else {
            ++it;
        }
    }
    // Decided before the runs: one that calls AtTurn again switches the task back on.
    if (waiting_.empty()) tasks_.Disable(turns_);
    // Each run has its own RunTask, so that one that throws does not keep the rest from running.
    for (auto& run : due)
        RunTask(run);
}

// Every finished check should come through here, so that the episode task is running whenever an
// episode is open.
void Console::FinishCheck(LoginAdmission::Ticket& ticket, LoginAdmission::End end) {
    admission_.Finished(ticket, end, tasks_.NowMs());
    if (admission_.AnyEpisode()) tasks_.Enable(episodes_);
}

// Takes the episodes by value because it rewrites their times. An episode's age on the task clock
// is subtracted from the wall time: with now at 50000 and firstMs at 20000, it began 30000 ms
// before wallMs. The wall clock counts whole seconds, so the result can be up to a second early.
void Console::RecordEndedEpisodes(std::vector<FailedLoginEpisode> episodes) {
    // The episode's times on the wall clock.
    const std::int64_t now = tasks_.NowMs();
    const std::int64_t wallMs = WallSeconds() * 1000;
    for (auto& e : episodes) {
        e.firstMs = wallMs - (now - e.firstMs);
        e.lastMs = wallMs - (now - e.lastMs);
        backend_.AuditFailedLogins(e);
    }
}

// Every route of the console. Pages are open to anyone; the API needs a session, and what changes
// anything needs the session's CSRF token.
std::vector<Route> Console::Rows() {
    using L = Least;
    // Binds a member function to this console. The rows therefore hold a pointer to it and must
    // not be used after it is gone.
    const auto to = [this](void (Console::*handler)(ApiCall&)) {
        return [this, handler](ApiCall& call) { (this->*handler)(call); };
    };
    std::vector<Route> rows = {
        // method  pattern                      least         csrf   handler
        {"GET", "/", L::None, false, to(&Console::Page)},
        {"HEAD", "/", L::None, false, to(&Console::Page)},
        {"GET", "/{page}", L::None, false, to(&Console::Page)},
        {"HEAD", "/{page}", L::None, false, to(&Console::Page)},
        {"POST", "/api/login", L::None, false, to(&Console::Login)},
        {"POST", "/api/logout", L::Viewer, true, to(&Console::Logout)},
        {"POST", "/api/password", L::Viewer, true, to(&Console::ChangePassword)},
        {"GET", "/api/session", L::Viewer, false, to(&Console::SessionInfo)},
        {"GET", "/api/events", L::Viewer, false, to(&Console::Events)},
        {"GET", "/api/state", L::Viewer, false, to(&Console::State)},
        {"GET", "/api/journal", L::Viewer, false, to(&Console::JournalPage)},
        {"GET", "/api/policy", L::Viewer, false, to(&Console::GetPolicy)},
        {"PUT", "/api/policy", L::Admin, true, to(&Console::PutPolicy)},
        {"POST", "/api/exempt", L::Moderator, true, to(&Console::AddExemption)},
        {"DELETE", "/api/exempt", L::Moderator, true, to(&Console::RemoveExemption)},
        {"POST", "/api/message", L::Moderator, true, to(&Console::MessageAll)},
        {"POST", "/api/players/{id}/message", L::Moderator, true, to(&Console::MessagePlayer)},
        {"POST", "/api/players/{id}/warn", L::Moderator, true, to(&Console::WarnPlayer)},
        {"POST", "/api/players/{id}/kick", L::Moderator, true, to(&Console::KickPlayer)},
        {"POST", "/api/connection", L::Admin, true, to(&Console::Connection)},
        {"POST", "/api/account/2fa", L::Viewer, true, to(&Console::BeginTwoFactor)},
        {"POST", "/api/account/2fa/confirm", L::Viewer, true, to(&Console::ConfirmTwoFactor)},
        {"DELETE", "/api/account/2fa", L::Viewer, true, to(&Console::RemoveTwoFactor)},
        {"GET", "/api/sessions", L::Viewer, false, to(&Console::SessionList)},
        {"DELETE", "/api/sessions", L::Viewer, true, to(&Console::EndOtherSessions)},
        {"DELETE", "/api/sessions/{id}", L::Viewer, true, to(&Console::EndSession)},
        {"GET", "/api/audit", L::Viewer, false, to(&Console::AuditRecords)},
        {"GET", "/api/audit.csv", L::Viewer, false, to(&Console::AuditCsvFile)},
    };
    for (Route& row : PlayerRows())
        rows.push_back(std::move(row));
    return rows;
}

// Catches what derives from std::exception and reports its text; the caller goes on as if the body
// had returned.
void Console::RunTask(const std::function<void()>& body) {
    try {
        body();
    } catch (const std::exception& e) {
        backend_.Report(std::string("console: ") + e.what());
    }
}

void Console::Handle(const http::Request& request, const http::Client& client,
                     std::shared_ptr<ConsoleResponder> responder) {
    // Comes before the route and the session are looked up, so a refused request touches neither.
    if (auto refusal = guard_.Refusal(request)) {
        responder->Respond(*refusal);
        return;
    }
    Dispatch(request, guard_.ClientAddress(request, client), responder);
}

// Gives the caller's session and role, or nothing when the request must log in. The pointer
// belongs to sessions_ and holds only until that session is ended.
std::optional<std::pair<Session*, Role>> Console::Authenticate(const http::Request& request) {
    const auto cookie = request.Header("cookie");
    const auto token = cookie ? http::CookieValue(*cookie, kCookie) : std::nullopt;
    if (!token) return std::nullopt;
    Session* session = sessions_.Find(*token, tasks_.NowMs());
    if (!session) return std::nullopt;
    // The account file decides at every request: a removed account's sessions end at once, and a changed
    // role counts at once.
    const auto accounts = accounts_.Read();
    const auto it = accounts.find(session->user);
    if (it == accounts.end()) {
        // The account is gone, so all of its sessions end. Below, where the account still exists,
        // only the session of this token ends; others are checked when they are next used.
        sessions_.EndUser(session->user);
        return std::nullopt;
    }
    // A password set anew from the terminal, a second factor reset, a demotion: the session ends.
    if (!AccountHolds(*session, accounts)) {
        sessions_.End(*token);
        return std::nullopt;
    }
    return std::pair{session, it->second.role};
}

namespace {

// Differences are gathered over the full length instead of stopping at the first, so the time
// taken does not tell where two strings part. For "abc" and "abd" only the last step sets bits,
// which makes diff 7 and the result false.
bool ConstantTimeEqual(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// Least has None ahead of the three roles, hence the one taken off. None would give -1, which any
// role passes, but Dispatch does not ask for it. The two enums must keep the same order.
int Rank(Least least) {
    return static_cast<int>(least) - 1;  // Viewer 0, Moderator 1, Admin 2, as Role
}

}  // namespace

// The checks run in a fixed order: route, session, second factor, CSRF token, role. The first that
// fails answers and returns, so a handler runs only when all have passed.
void Console::Dispatch(const http::Request& request, const std::string& client,
                       const std::shared_ptr<ConsoleResponder>& responder) {
    // The slash is part of the test, so that a path such as /apix counts as a page.
    const bool api = request.path == "/api" || request.path.starts_with("/api/");
    auto found = routes_.Find(request.method, request.path);
    if (!found.route) {
        // No allowed methods means that no route has this path; otherwise the path exists and the
        // answer names the methods it takes.
        if (found.allow.empty()) {
            responder->Respond(http::ErrorResponse(404, api ? "no such resource" : "no such page"));
        } else {
            responder->Respond(http::ErrorResponse(405, "not with this method").With("Allow", found.allow));
        }
        return;
    }
    const Route& route = *found.route;
    // On a route open to anyone these values stay: the session is null and the role is Viewer, so
    // such a handler must not rely on either.
    ApiCall call{request, std::move(found.params), client, nullptr, Role::Viewer, responder};
    if (route.least != Least::None) {
        const auto caller = Authenticate(request);
        if (!caller) {
            responder->Respond(http::ErrorResponse(401, "log in first"));
            return;
        }
        call.session = caller->first;
        call.role = caller->second;
        // Wrapped before the refusals below, so that they too are made with the responder for
        // logged-in callers; the 401 above uses the plain one.
        call.responder = std::make_shared<AuthenticatedResponder>(responder);
        if (call.session->origin.enrolOnly && !EnrolOnlyMayReach(request.path)) {
            call.Reply(http::ErrorResponse(403, "second factor required"));
            return;
        }
        if (route.csrf) {
            const auto csrf = request.Header(kCsrfHeader);
            // A missing token and a wrong one get the same answer.
            if (!csrf || !ConstantTimeEqual(*csrf, call.session->csrf)) {
                call.Reply(
                    http::ErrorResponse(403, "the request lacks this session's X-Veltrask-CSRF token"));
                return;
            }
        }
        // A Moderator, 1, is refused on an Admin route, 2, and passes on a Viewer route, 0.
        if (static_cast<int>(call.role) < Rank(route.least)) {
            call.Reply(http::ErrorResponse(403, "your role does not allow this"));
            return;
        }
    }
    try {
        route.handler(call);
    } catch (const std::exception& e) {
        // The details go to the report only; the client gets a general message.
        backend_.Report(std::string("console: ") + e.what());
        call.Reply(http::ErrorResponse(500, "the tool could not do it; the error was reported"));
    }
}

void Console::Heartbeat() {
    const std::int64_t now = tasks_.NowMs();
    gate_.Forget();
    if (streams_.Count() > 0) {
        const auto accounts = accounts_.Read();
        // Purged first, so that the streams of sessions that fall away here end in this same beat
        // and are sent no further keep-alive.
        sessions_.Purge(now, accounts);
        // A stream ends with its session (logout, expiry, a removed account).
        streams_.EndWhere([&](const std::string& token) { return !sessions_.Find(token, now, false); });
        streams_.KeepAlive();
    }
    // Counted anew, because the step above may have ended the last stream.
    if (streams_.Count() == 0) tasks_.Disable(heartbeat_);
}

}  // namespace vk

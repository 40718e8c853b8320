#include "console/Console.h"

namespace vk {

http::Response JsonAnswer(int status, const nlohmann::json& body) {
    http::Response r;
    r.status = status;
    r.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    r.With("Content-Type", "application/json; charset=utf-8");
    return http::WithSecurityHeaders(r);
}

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
      streams_(backend_, tasks_, [this](const std::function<void()>& body) { RunTask(body); }),
      routes_(Rows()) {
    heartbeat_ = tasks_.Declare({"ConsoleHeartbeat", kHeartbeatMs, false});
    tasks_.SetBody(heartbeat_, [this] { RunTask([this] { Heartbeat(); }); });
    tasks_.Start();
    backend_.SetObserver(this);
}

Console::~Console() {
    backend_.SetObserver(nullptr);
}

// Every route of the console. Pages are open to anyone; the API needs a session, and what changes
// anything needs the session's CSRF token.
std::vector<Route> Console::Rows() {
    using L = Least;
    const auto to = [this](void (Console::*handler)(ApiCall&)) {
        return [this, handler](ApiCall& call) { (this->*handler)(call); };
    };
    return {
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
    };
}

void Console::RunTask(const std::function<void()>& body) {
    try {
        body();
    } catch (const std::exception& e) {
        backend_.Report(std::string("console: ") + e.what());
    }
}

void Console::Handle(const http::Request& request, const http::Client& client,
                     std::shared_ptr<ConsoleResponder> responder) {
    if (auto refusal = guard_.Refusal(request)) {
        responder->Respond(*refusal);
        return;
    }
    Dispatch(request, guard_.ClientAddress(request, client.address), responder);
}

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
        sessions_.EndUser(session->user);
        return std::nullopt;
    }
    return std::pair{session, it->second.role};
}

namespace {

bool ConstantTimeEqual(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

int Rank(Least least) {
    return static_cast<int>(least) - 1;  // Viewer 0, Moderator 1, Admin 2, as Role
}

}  // namespace

void Console::Dispatch(const http::Request& request, const std::string& client,
                       const std::shared_ptr<ConsoleResponder>& responder) {
    const bool api = request.path == "/api" || request.path.starts_with("/api/");
    auto found = routes_.Find(request.method, request.path);
    if (!found.route) {
        if (found.allow.empty()) {
            responder->Respond(http::ErrorResponse(404, api ? "no such resource" : "no such page"));
        } else {
            responder->Respond(http::ErrorResponse(405, "not with this method").With("Allow", found.allow));
        }
        return;
    }
    const Route& route = *found.route;
    ApiCall call{request, std::move(found.params), client, nullptr, Role::Viewer, responder};
    if (route.least != Least::None) {
        const auto caller = Authenticate(request);
        if (!caller) {
            responder->Respond(http::ErrorResponse(401, "log in first"));
            return;
        }
        call.session = caller->first;
        call.role = caller->second;
        call.responder = std::make_shared<AuthenticatedResponder>(responder);
        if (route.csrf) {
            const auto csrf = request.Header(kCsrfHeader);
            if (!csrf || !ConstantTimeEqual(*csrf, call.session->csrf)) {
                call.Reply(
                    http::ErrorResponse(403, "the request lacks this session's X-Veltrask-CSRF token"));
                return;
            }
        }
        if (static_cast<int>(call.role) < Rank(route.least)) {
            call.Reply(http::ErrorResponse(403, "your role does not allow this"));
            return;
        }
    }
    try {
        route.handler(call);
    } catch (const std::exception& e) {
        backend_.Report(std::string("console: ") + e.what());
        call.Reply(http::ErrorResponse(500, "the tool could not do it; the error was reported"));
    }
}

void Console::Heartbeat() {
    const std::int64_t now = tasks_.NowMs();
    gate_.Forget();
    if (streams_.Count() > 0) {
        const auto accounts = accounts_.Read();
        sessions_.Purge(now, [&](const std::string& user) { return accounts.count(user) > 0; });
        // A stream ends with its session (logout, expiry, a removed account).
        streams_.EndWhere([&](const std::string& token) { return !sessions_.Find(token, now, false); });
        streams_.KeepAlive();
    }
    if (streams_.Count() == 0) tasks_.Disable(heartbeat_);
}

}  // namespace vk

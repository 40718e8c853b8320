// The browser console's request handling: every request the HTTP layer has read goes to Handle, which has
// the request guard look at its Host and Origin, then the route table find its route and admit its caller
// (the session, the least role, the CSRF token) before the route's handler answers from the backend. The
// parts: the guard, the account cache, the sessions, the password gate of the logins and password changes,
// and the event streams. Free of Qt; all its time comes from the injected clocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "console/AccountCache.h"
#include "console/ConsoleBackend.h"
#include "console/ConsoleConfig.h"
#include "console/EventStreams.h"
#include "console/Http.h"
#include "console/HttpHandler.h"
#include "console/LoginAdmission.h"
#include "console/PasswordGate.h"
#include "console/RequestGuard.h"
#include "console/RouteTable.h"
#include "console/SecondFactor.h"
#include "console/Sessions.h"
#include "core/TaskTable.h"

namespace vk {

// Where the answer to one request goes: the transport's connection.
using ConsoleResponder = http::Responder;

struct StaticFile {
    std::string contentType;
    std::string body;
};

// The console's pages: "/index.html", "/console.js", ... ; none for a path that is not one of them.
class StaticFiles {
  public:
    virtual ~StaticFiles() = default;
    virtual std::optional<StaticFile> Find(std::string_view path) const = 0;
};

class Console : public ConsoleBackendObserver, public http::Handler {
  public:
    static constexpr std::size_t kMaxStreams = EventStreams::kMaxStreams;
    static constexpr int kHeartbeatMs = 5000;
    static constexpr std::size_t kDefaultJournalLimit = 100;
    static constexpr std::size_t kMaxJournalLimit = 1000;
    static constexpr int kDefaultPlayerLimit = 50;
    static constexpr int kMaxPlayerLimit = 500;
    static constexpr std::size_t kMaxNoteCharacters = 2000;
    static constexpr int kMaxHistoryHours = 24 * 31;
    static constexpr int kMaxBanLimit = 1000;
    // Minutes beyond any ban's range, for a number too large to carry.
    static constexpr std::uint64_t kFarTooManyMinutes = 1ULL << 40;
    static constexpr const char* kCookie = "veltrask_session";
    static constexpr const char* kCsrfHeader = "x-veltrask-csrf";

    struct Setup {
        ConsoleListen listen;
        std::optional<PublicUrl> publicUrl;
        std::filesystem::path accountFile;
        // n random bytes as hexadecimal digits; libsodium's unless a test hands in its own.
        std::function<std::string(std::size_t)> random = RandomHex;
        // The wall clock in seconds, which the account file's time is compared with; none: the file is
        // read at every request.
        std::function<std::int64_t()> wallSeconds = {};
        // [console] require_2fa: the least role that must have a second factor; none: no one must.
        std::optional<Role> require2fa = std::nullopt;
    };
    // The issuer that authenticator apps show beside the account.
    static constexpr const char* kIssuer = "Veltrask";
    // How often the checks waiting for their turn are looked at, and the failed-login episodes that
    // ended are recorded.
    static constexpr int kTurnMs = 100;
    static constexpr int kEpisodeMs = 10000;

    // Registers itself as the backend's observer, and declares its tasks on its own clock.
    Console(ConsoleBackend& backend, PasswordHasher& hasher, TimerPort& timers, const StaticFiles& files,
            Setup setup);
    ~Console() override;
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // One request from the client (the socket's peer).
    void Handle(const http::Request& request, const http::Client& client,
                std::shared_ptr<ConsoleResponder> responder) override;

    void OnJournalEntry(const JournalEntry& entry) override { streams_.OnJournalEntry(entry); }
    void OnStateChanged() override { streams_.OnStateChanged(); }

    // The port the server got, when it was asked for any (port 0): Host and Origin name it.
    void SetListeningPort(std::uint16_t port) { guard_.SetListeningPort(port); }

    std::size_t StreamCount() { return streams_.Count(); }
    std::size_t SessionCount() const { return sessions_.Count(); }
    const RouteTable& Routes() const { return routes_; }

  private:
    // The table: one row per route (Console.cpp).
    std::vector<Route> Rows();
    // The player registry's rows (PlayersRoutes.cpp).
    std::vector<Route> PlayerRows();
    // The session of the request's cookie and its account's role, as the account file says now.
    std::optional<std::pair<Session*, Role>> Authenticate(const http::Request& request);
    void Dispatch(const http::Request& request, const std::string& client,
                  const std::shared_ptr<ConsoleResponder>& responder);
    void Heartbeat();
    void RunTask(const std::function<void()>& body);
    std::int64_t WallSeconds() const;
    // Runs a check at its turn: at once when it is due, else when the turn task reaches it.
    void AtTurn(std::int64_t startMs, std::function<void()> run);
    void RunDueTurns();
    void RecordEndedEpisodes(std::vector<FailedLoginEpisode> episodes);
    // The end of a check that ran; a failure opens or joins an episode, which the episode task watches.
    void FinishCheck(LoginAdmission::Ticket& ticket, LoginAdmission::End end);
    // The password check of a login or a password change, through the admission and the gate: done(ok)
    // once the check has run; the answers 429 and 503 are given here.
    struct GateCall {
        LoginBucket bucket;
        std::optional<std::string> hash;  // none: no such account (the check still costs a hash)
        std::string password;
        bool fromSession = false;
        std::string refusedReport;
    };
    void ThroughGate(ApiCall& call, GateCall gateCall,
                     std::function<void(bool ok, LoginAdmission::Ticket& ticket)> done);
    void OpenSession(const std::shared_ptr<http::Responder>& responder, const http::Request& request,
                     const std::string& user, const std::string& client, const LoginDecision& decision,
                     bool knownBrowser);

    // The handlers (ConsoleApi.cpp, ConsoleLogin.cpp).
    void Page(ApiCall& call);
    void Login(ApiCall& call);
    void Logout(ApiCall& call);
    void ChangePassword(ApiCall& call);
    void SessionInfo(ApiCall& call);
    void Events(ApiCall& call);
    void State(ApiCall& call);
    void JournalPage(ApiCall& call);
    void GetPolicy(ApiCall& call);
    void PutPolicy(ApiCall& call);
    void AddExemption(ApiCall& call);
    void RemoveExemption(ApiCall& call);
    void MessageAll(ApiCall& call);
    void MessagePlayer(ApiCall& call);
    void WarnPlayer(ApiCall& call);
    void KickPlayer(ApiCall& call);
    void Connection(ApiCall& call);
    // The player registry's (PlayersRoutes.cpp): the request goes to the backend, its answer comes later.
    void AskRegistry(ApiCall& call, RegistryAsk ask);
    std::optional<std::string> PathProfile(ApiCall& call);
    void SearchPlayers(ApiCall& call);
    void PlayerRecord(ApiCall& call);
    void ErasePlayer(ApiCall& call);
    void AddPlayerNote(ApiCall& call);
    void DeletePlayerNote(ApiCall& call);
    void SetPlayerFlags(ApiCall& call);
    void History(ApiCall& call);
    void ListBans(ApiCall& call);
    void IssueBan(ApiCall& call);
    void LiftBan(ApiCall& call);
    // The account's own (ConsoleAccount.cpp): the second factor, the sessions, the audit.
    void BeginTwoFactor(ApiCall& call);
    void ConfirmTwoFactor(ApiCall& call);
    void RemoveTwoFactor(ApiCall& call);
    void SessionList(ApiCall& call);
    void EndSession(ApiCall& call);
    void EndOtherSessions(ApiCall& call);
    void AuditRecords(ApiCall& call);
    void AuditCsvFile(ApiCall& call);

    ConsoleBackend& backend_;
    const StaticFiles& files_;
    Setup setup_;
    std::string deviceKeyError_;  // why the device key could not be kept, before the parts that use it
    RequestGuard guard_;
    AccountCache accounts_;
    SessionTable sessions_;
    TaskTable tasks_;
    PasswordGate gate_;
    LoginAdmission admission_;
    EventStreams streams_;
    TaskId heartbeat_;
    TaskId turns_;
    TaskId episodes_;
    // The checks waiting for their turn: when, and what then runs.
    std::deque<std::pair<std::int64_t, std::function<void()>>> waiting_;
    RouteTable routes_;
    // Handed to the answers that come back later: they do nothing once the console is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// A JSON answer with the security headers.
http::Response JsonAnswer(int status, const nlohmann::json& body);

}  // namespace vk

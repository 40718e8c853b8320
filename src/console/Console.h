// The browser console's request handling: every request the socket adapter has read goes to Handle, which
// checks the Host and Origin, serves the pages, and answers the JSON API from the backend, with accounts,
// sessions, roles, the CSRF token and the login throttle. It keeps the event streams: each journal record
// as an event with its seq as id, a "state" event when what the console shows of the live state moves (at
// most one a second), a comment line every 5 s, and a client too far behind dropped. A stream opens with
// the whole state; its later state events carry only what moved, with "since" and "seq": applied to any
// state whose seq is at least "since" and below "seq", they give the state at "seq". Free of Qt; its time
// comes from a TimerPort.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/Accounts.h"
#include "console/ConsoleBackend.h"
#include "console/ConsoleConfig.h"
#include "console/Http.h"
#include "console/HttpHandler.h"
#include "console/Passwords.h"
#include "console/Sessions.h"
#include "core/TaskTable.h"
#include "remote/RemoteAdmin.h"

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
    static constexpr std::size_t kMaxStreams = 16;
    static constexpr int kHeartbeatMs = 5000;
    static constexpr std::int64_t kStateIntervalMs = 1000;
    static constexpr std::size_t kMaxBehind = 1000;
    static constexpr std::size_t kDefaultJournalLimit = 100;
    static constexpr std::size_t kMaxJournalLimit = 1000;
    // Password checks under way at once, from all addresses together (each takes tens of megabytes).
    static constexpr int kMaxChecks = 8;
    static constexpr const char* kCookie = "veltrask_session";
    static constexpr const char* kCsrfHeader = "x-veltrask-csrf";

    struct Setup {
        ConsoleListen listen;
        std::optional<PublicUrl> publicUrl;
        std::filesystem::path accountFile;
        // n random bytes as hexadecimal digits; libsodium's unless a test hands in its own.
        std::function<std::string(std::size_t)> random = RandomHex;
    };

    // Registers itself as the backend's observer, and declares its tasks on its own clock.
    Console(ConsoleBackend& backend, PasswordHasher& hasher, TimerPort& timers, const StaticFiles& files,
            Setup setup);
    ~Console() override;
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // One request from the client (the socket's peer).
    void Handle(const http::Request& request, const http::Client& client,
                std::shared_ptr<ConsoleResponder> responder) override;

    void OnJournalEntry(const JournalEntry& entry) override;
    void OnStateChanged() override;

    // The port the server got, when it was asked for any (port 0): Host and Origin name it.
    void SetListeningPort(std::uint16_t port) { setup_.listen.port = port; }

    std::size_t StreamCount();
    std::size_t SessionCount() const { return sessions_.Count(); }

  private:
    struct Stream {
        std::shared_ptr<ConsoleResponder> responder;
        std::string token;
    };
    struct Caller {
        Session* session = nullptr;
        Role role = Role::Viewer;
    };

    http::Response Json(int status, const nlohmann::json& body) const;
    http::Response Error(int status, const std::string& message) const;
    std::string ClientAddress(const http::Request& request, const std::string& peerAddress) const;
    bool HostAccepted(const std::string& host) const;
    bool OriginAccepted(const std::string& origin) const;
    std::optional<Caller> Authenticate(const http::Request& request, std::string* account = nullptr);
    std::string CookieAttributes() const;

    void HandleStatic(const http::Request& request, ConsoleResponder& responder);
    void HandleApi(const http::Request& request, const std::string& client,
                   const std::shared_ptr<ConsoleResponder>& responder);
    void Login(const http::Request& request, const std::string& client,
               const std::shared_ptr<ConsoleResponder>& responder);
    void ChangePassword(const http::Request& request, const Session& session, const std::string& client,
                        const std::shared_ptr<ConsoleResponder>& responder);
    void OpenStream(const http::Request& request, const Session& session,
                    const std::shared_ptr<ConsoleResponder>& responder);
    http::Response Route(const http::Request& request, const Caller& caller);
    http::Response ActionAnswer(ActionResult result) const;
    http::Response PolicyAnswer(const PolicyResult& result) const;

    std::map<std::string, Account> ReadAccounts();
    void SendToStreams(const std::string& bytes);
    // The whole state as a "state" event labelled seq.
    std::string WholeState(std::int64_t seq) const;
    // Adds what moved since the last look to the changes not yet sent.
    void CollectChanges();
    void SendState();
    void Heartbeat();
    void RunTask(const std::function<void()>& body);
    // Tells the backend whether word of what is new is needed (while a stream is open).
    void Watch(bool on);

    ConsoleBackend& backend_;
    PasswordHasher& hasher_;
    const StaticFiles& files_;
    Setup setup_;
    AccountFile accounts_;
    SessionTable sessions_;
    LoginAttemptLimit throttle_;
    std::map<std::string, int> verifying_;  // client address -> password checks under way
    int checks_ = 0;                        // all of them
    std::vector<Stream> streams_;
    bool watching_ = false;
    TaskTable tasks_;
    TaskId heartbeat_;
    TaskId stateTask_;
    std::int64_t lastStateMs_ = -kStateIntervalMs;
    // The changes not yet sent, the seq they bring the state to, and the seq of the state they follow.
    nlohmann::json pending_ = nlohmann::json::object();
    std::int64_t pendingSeq_ = 0;
    std::int64_t baseSeq_ = 0;
    std::string lastAccountError_;
    // The account file as last read: which file it was, its size and time, and what it held.
    struct AccountFileMark {
        std::uint64_t device = 0, inode = 0;
        std::int64_t size = 0, seconds = 0, nanoseconds = 0;
        bool operator==(const AccountFileMark&) const = default;
    };
    std::optional<AccountFileMark> accountsMark_;
    std::map<std::string, Account> accountsRead_;
    // Handed to the answers that come back later: they do nothing once the console is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vk

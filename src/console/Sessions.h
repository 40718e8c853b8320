// The console's sessions: opaque random tokens held in memory only (a restart ends every session). A
// session ends after kIdleMs without a request, kMaxMs after its login, at logout, or when its account is
// gone from the account file, demoted, or its session epoch raised. Each also has an id that is not its
// token, by which the sessions list shows it and ends it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "console/Accounts.h"

namespace vk {

// Where a session came from, as its login knew it.
struct SessionOrigin {
    std::string address;  // the client's address
    std::string browser;  // its User-Agent, cut to kMaxBrowserLength
    Role role = Role::Viewer;
    std::uint64_t epoch = 0;  // the account's session epoch at the login
    bool enrolOnly = false;   // may only enrol a second factor before anything else
};

struct Session {
    std::string token;  // 256 random bits, the cookie's value
    std::string csrf;   // 256 random bits, the X-Veltrask-CSRF header's value
    std::string id;     // 128 random bits, how the sessions list names it
    std::string user;
    std::int64_t createdMs = 0;
    std::int64_t lastSeenMs = 0;
    std::uint64_t serial = 0;  // the order of the logins
    SessionOrigin origin;
    bool deviceCookieDue = false;  // its browser gets a device cookie with its next look at the session
};

constexpr std::size_t kMaxBrowserLength = 200;

// True while the account of the session still holds it: there, not demoted below the role of the login,
// and not with a session epoch above the login's.
bool AccountHolds(const Session& session, const std::map<std::string, Account>& accounts);

class SessionTable {
  public:
    static constexpr std::int64_t kIdleMs = 30 * 60 * 1000;
    static constexpr std::int64_t kMaxMs = 12 * 60 * 60 * 1000;

    // random(n): n random bytes as hexadecimal digits.
    explicit SessionTable(std::function<std::string(std::size_t)> random) : random_(std::move(random)) {}

    const Session& Open(const std::string& user, std::int64_t nowMs, SessionOrigin origin = {});
    // The live session of that token, or nullptr (an expired one is ended). touch: counts as activity.
    Session* Find(const std::string& token, std::int64_t nowMs, bool touch = true);
    void End(const std::string& token) { sessions_.erase(token); }
    // Ends every session of user but the one of token keep (none: all of them).
    void EndUser(const std::string& user, const std::string& keep = {});
    // Ends the expired sessions, and those whose account stillExists says is gone.
    void Purge(std::int64_t nowMs, const std::function<bool(const std::string& user)>& stillExists);
    // Ends the expired sessions, and those of the accounts that no longer hold them.
    void Purge(std::int64_t nowMs, const std::map<std::string, Account>& accounts);
    std::size_t Count() const { return sessions_.size(); }

    // The live sessions of user (none: everyone's), newest login first.
    std::vector<const Session*> List(const std::string* user, std::int64_t nowMs);
    // The token of the live session with that id; empty when there is none.
    std::string TokenOf(const std::string& id, std::int64_t nowMs);
    // The sessions list as the console answers it: {"sessions": [{"id", "user", "started", "last_active",
    // "address", "browser", "current"}]}, newest first, the times in milliseconds since 1970. user: whose
    // (none: everyone's); current: the token of the asking session; unixNowMs: the wall-clock time at nowMs.
    nlohmann::json ListJson(const std::string* user, const std::string& current, std::int64_t nowMs,
                            std::int64_t unixNowMs);

  private:
    bool Expired(const Session& s, std::int64_t nowMs) const;
    std::function<std::string(std::size_t)> random_;
    std::map<std::string, Session> sessions_;
    std::uint64_t serial_ = 0;
};

}  // namespace vk

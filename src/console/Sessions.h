// The console's sessions: opaque random tokens held in memory only (a restart ends every session). A
// session ends after kIdleMs without a request, kMaxMs after its login, at logout, or when its account is
// gone from the account file.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace vk {

struct Session {
    std::string token;  // 256 random bits, the cookie's value
    std::string csrf;   // 256 random bits, the X-Veltrask-CSRF header's value
    std::string user;
    std::int64_t createdMs = 0;
    std::int64_t lastSeenMs = 0;
};

class SessionTable {
  public:
    static constexpr std::int64_t kIdleMs = 30 * 60 * 1000;
    static constexpr std::int64_t kMaxMs = 12 * 60 * 60 * 1000;

    // random(n): n random bytes as hexadecimal digits.
    explicit SessionTable(std::function<std::string(std::size_t)> random) : random_(std::move(random)) {}

    const Session& Open(const std::string& user, std::int64_t nowMs);
    // The live session of that token, or nullptr (an expired one is ended). touch: counts as activity.
    Session* Find(const std::string& token, std::int64_t nowMs, bool touch = true);
    void End(const std::string& token) { sessions_.erase(token); }
    // Ends every session of user but the one of token keep (none: all of them).
    void EndUser(const std::string& user, const std::string& keep = {});
    // Ends the expired sessions, and those whose account stillExists says is gone.
    void Purge(std::int64_t nowMs, const std::function<bool(const std::string& user)>& stillExists);
    std::size_t Count() const { return sessions_.size(); }

  private:
    bool Expired(const Session& s, std::int64_t nowMs) const;
    std::function<std::string(std::size_t)> random_;
    std::map<std::string, Session> sessions_;
};

}  // namespace vk

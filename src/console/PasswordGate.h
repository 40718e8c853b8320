// The one door of every password check of the console, the login's and the password change's: for a
// stranger's check one at a time per client address and the failed-check throttle (five failures in a
// minute, then refused until the address has tried none for a minute); a known browser's check (a device
// cookie, a logged-in session) is spared both, since every local process shares 127.0.0.1 with the admins.
// How many checks run at once, and the per-account slow-down, are LoginAdmission's. A check of a name that
// has no account costs the same time as a wrong password.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "console/Passwords.h"
#include "core/LoginAttemptLimit.h"

namespace vk {

class PasswordGate {
  public:
    enum class Admission {
        Admitted,
        Throttled,  // this address failed too often, or has a check under way (429)
    };

    // nowMs: the console's clock; report: a general error report.
    PasswordGate(PasswordHasher& hasher, std::function<std::int64_t()> nowMs,
                 std::function<void(const std::string&)> report)
        : hasher_(hasher), nowMs_(std::move(nowMs)), report_(std::move(report)) {}

    // Whether a check from client may start now; the attempt counts either way. spared: a known browser.
    Admission Admit(const std::string& client, bool spared);
    // The check of an admitted client: password against hash (none: no such account), then done(ok). A
    // failure counts towards the throttle; the one that starts a refusal is reported with refusedReport.
    void Check(const std::string& client, const std::optional<std::string>& hash, const std::string& password,
               std::string refusedReport, std::function<void(bool ok)> done);
    // Forgets the addresses that have been quiet for a minute.
    void Forget() { throttle_.Forget(nowMs_()); }
    PasswordHasher& Hasher() { return hasher_; }

  private:
    PasswordHasher& hasher_;
    std::function<std::int64_t()> nowMs_;
    std::function<void(const std::string&)> report_;
    LoginAttemptLimit throttle_;
    std::map<std::string, int> verifying_;  // client address -> checks under way
    // Handed to the answers that come back later: they do nothing once the gate is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vk

// The console's accounts: console-users.json beside the settings store, one object
// {"users":{"NAME":{"role":"admin","hash":"$argon2id$...", "totp":{...}, "session_epoch":N}}}, mode 0600,
// replaced atomically on every change. "totp" (the second factor) and "session_epoch" appear only once an
// account has them, so a file of accounts without them reads and writes as before. The console reads it at
// each login and each request, so accounts change without a restart. The tool and the account command both
// change it: every change reads it again under a lock (flock on console-users.json.lock beside it).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vk {

enum class Role { Viewer = 0, Moderator = 1, Admin = 2 };

std::string_view NameOf(Role role);
std::optional<Role> RoleNamed(std::string_view name);

// An account's time-based second factor.
struct SecondFactorState {
    bool on = false;
    std::string secret;          // base32, the factor in force while on
    std::string pendingSecret;   // base32, an enrolment shown but not yet confirmed
    std::int64_t lastStep = -1;  // the step of the last code taken: no code of it or before is taken again
    std::vector<std::string> recoveryHashes;  // the recovery codes not yet used

    bool Empty() const { return *this == SecondFactorState{}; }
    bool operator==(const SecondFactorState&) const = default;
};

struct Account {
    Account() = default;
    Account(Role r, std::string h) : role(r), hash(std::move(h)) {}

    Role role = Role::Viewer;
    std::string hash;
    SecondFactorState totp;
    // Raised whenever every session of the account must end (a password set from the terminal, a second
    // factor reset): a session opened under a lower epoch ends at its next request.
    std::uint64_t sessionEpoch = 0;
    bool operator==(const Account&) const = default;
};

// 1 to 32 letters, digits, ".", "_" or "-".
bool IsValidAccountName(std::string_view name);

class AccountFile {
  public:
    explicit AccountFile(std::filesystem::path path) : path_(std::move(path)) {}
    const std::filesystem::path& Path() const { return path_; }

    // The accounts in the file; none when it is missing. A file that is not a valid account file throws
    // std::runtime_error naming the file and what is wrong; entries with a bad name, role or hash are
    // left out.
    std::map<std::string, Account> Read() const;
    // The accounts, or an empty set when the file is missing or unreadable (error says why, if given).
    std::map<std::string, Account> ReadOrEmpty(std::string* error = nullptr) const;
    // Replaces the file (0600, its folder made 0700 when missing); throws std::runtime_error on failure.
    void Write(const std::map<std::string, Account>& accounts) const;
    // One read-modify-write under the lock: reads the file afresh while holding it, lets change edit the
    // accounts, and writes them back when change returns true. The lock is held for one read and one write
    // only (hash passwords before). Throws as Read and Write do, and when the lock cannot be taken.
    bool Update(const std::function<bool(std::map<std::string, Account>&)>& change) const;
    // The lock file beside the account file.
    std::filesystem::path LockPath() const;

  private:
    std::filesystem::path path_;
};

// console-users.json in the folder of the settings store.
std::filesystem::path DefaultAccountFilePath();

}  // namespace vk

// The console's accounts as last read: the file decides at every request (a removed account's sessions
// end at once, a changed role counts at once), but one that is still the same file, of the same size and
// time, holds what it held and is not read again. A broken file is reported once, until it changes.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "console/Accounts.h"

namespace vk {

class AccountCache {
  public:
    // wallSeconds: the wall clock the file's time is compared with (none: the file is read every time).
    AccountCache(std::filesystem::path file, std::function<std::int64_t()> wallSeconds,
                 std::function<void(const std::string&)> report)
        : file_(std::move(file)), wallSeconds_(std::move(wallSeconds)), report_(std::move(report)) {}

    std::map<std::string, Account> Read();
    // Told of every read that finds the accounts changed since the read before (not of the first read).
    void OnChanged(std::function<void(const std::map<std::string, Account>& before,
                                      const std::map<std::string, Account>& after)>
                       changed) {
        changed_ = std::move(changed);
    }
    // Replaces the file; throws std::runtime_error on failure.
    void Write(const std::map<std::string, Account>& accounts) { file_.Write(accounts); }

  private:
    struct Mark {
        std::uint64_t device = 0, inode = 0;
        std::int64_t size = 0, seconds = 0, nanoseconds = 0;
        bool operator==(const Mark&) const = default;
    };
    AccountFile file_;
    std::function<std::int64_t()> wallSeconds_;
    std::function<void(const std::string&)> report_;
    std::string lastError_;
    std::optional<Mark> mark_;
    std::map<std::string, Account> read_;
    bool readOnce_ = false;
    std::function<void(const std::map<std::string, Account>&, const std::map<std::string, Account>&)>
        changed_;
};

}  // namespace vk

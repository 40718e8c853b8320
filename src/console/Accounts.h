// The console's accounts: console-users.json beside the settings store, one object
// {"users":{"NAME":{"role":"admin","hash":"$argon2id$..."}}}, mode 0600, replaced atomically on every change.
// The console reads it at each login and each request, so accounts change without a restart.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vk {

enum class Role { Viewer = 0, Moderator = 1, Admin = 2 };

std::string_view NameOf(Role role);
std::optional<Role> RoleNamed(std::string_view name);

struct Account {
    Role role = Role::Viewer;
    std::string hash;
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

  private:
    std::filesystem::path path_;
};

// console-users.json in the folder of the settings store.
std::filesystem::path DefaultAccountFilePath();

}  // namespace vk

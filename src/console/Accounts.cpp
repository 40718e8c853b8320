/*
 * Converts the console accounts between one JSON file and a map keyed by account name. Read takes
 * in the whole file and skips the entries it cannot use, and Write replaces the whole file with
 * the map it is given. A change is therefore a Read, an edit of the map and a Write, and an entry
 * skipped by the Read is gone after it.
 */
#include "console/Accounts.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "core/AtomicFile.h"

namespace vk {

std::string_view NameOf(Role role) {
    switch (role) {
        case Role::Viewer:
            return "viewer";
        case Role::Moderator:
            return "moderator";
        case Role::Admin:
            return "admin";
    }
    // Reached only by a value outside the enum, which gets the name of the lowest role.
    return "viewer";
}

std::optional<Role> RoleNamed(std::string_view name) {
    // Compares through NameOf, so the two directions cannot drift apart; a new role has to be
    // added to this list as well.
    for (Role r : {Role::Viewer, Role::Moderator, Role::Admin})
        if (NameOf(r) == name) return r;
    return std::nullopt;
}

bool IsValidAccountName(std::string_view name) {
    if (name.empty() || name.size() > 32) return false;
    for (unsigned char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '.' || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

std::map<std::string, Account> AccountFile::Read() const {
    std::ifstream in(path_, std::ios::binary);
    if (!in) {
        std::error_code ec;
        // A missing file means no accounts yet. One that exists but cannot be opened is an error,
        // since taking it for empty would let the next Write replace its accounts.
        if (!std::filesystem::exists(path_, ec)) return {};
        throw std::runtime_error("cannot read " + path_.string() + ": " + std::strerror(errno));
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The false switches exceptions off: broken text comes back as a discarded value, which the
    // next test turns into an error naming the file.
    const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object() || !j.contains("users") || !j["users"].is_object())
        throw std::runtime_error(path_.string() + " is not an account file (an object with \"users\")");
    std::map<std::string, Account> accounts;
    for (const auto& [name, entry] : j["users"].items()) {
        if (!IsValidAccountName(name) || !entry.is_object()) continue;
        const auto role = entry.contains("role") && entry["role"].is_string()
                              ? RoleNamed(entry["role"].get<std::string>())
                              : std::nullopt;
        if (!role || !entry.contains("hash") || !entry["hash"].is_string()) continue;
        accounts[name] = Account{*role, entry["hash"].get<std::string>()};
    }
    return accounts;
}

std::map<std::string, Account> AccountFile::ReadOrEmpty(std::string* error) const {
    try {
        return Read();
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return {};
    }
}

void AccountFile::Write(const std::map<std::string, Account>& accounts) const {
    // The ordered type keeps the order of insertion, so the names stay sorted as in the map and
    // role stands before hash.
    nlohmann::ordered_json users = nlohmann::ordered_json::object();
    for (const auto& [name, account] : accounts)
        users[name] = {{"role", std::string(NameOf(account.role))}, {"hash", account.hash}};
    const nlohmann::ordered_json j = {{"users", users}};
    const auto folder = path_.parent_path();
    if (!folder.empty()) {
        std::error_code ec;
        if (!std::filesystem::exists(folder, ec)) {
            std::filesystem::create_directories(folder, ec);
            // Only a folder created here gets this mode; an existing one keeps its own.
            if (!ec) ::chmod(folder.c_str(), 0700);
        }
    }
    if (!WriteFileAtomically(path_, j.dump(2) + "\n", 0600))
        throw std::runtime_error("cannot write " + path_.string() + ": " + std::strerror(errno));
}

std::filesystem::path DefaultAccountFilePath() {
    return ConfigDirectory() / "console-users.json";
}

}  // namespace vk
